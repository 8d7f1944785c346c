/*
 * Loads the module under test into a fake host, finds what it registered, calls those functions
 * and captures debug output. Session::start must come first: it sets the host's version, runs the
 * module's entry point with a look-up function, and so fills the class records that the finders
 * search. ArgList turns a declaration into arguments and owns the strings and objects made for
 * them, so it has to outlive the call. Start-up and Call both go through testhost::Invoke and then
 * check the side effects recorded for that last call. DebugCapture has one implementation for
 * Windows and one for systems with a standard error descriptor.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "invoke/declaration.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace conformance {

using fakehost::Host;
using fakehost::RawClass;
using fakehost::RawMethod;
using fakehost::RawProperty;

// Reads the environment once, on first use; a later change of CP_MODULE is not seen. An unset
// variable gives an empty path, which start() reports as a failure.
const std::string& ModulePath() {
  static const std::string path = [] {
    const char* env = std::getenv("CP_MODULE");
    return std::string(env ? env : "");
  }();
  return path;
}

Session::Session() = default;

// The fatal assertions only return from this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
void Session::start(std::optional<double> version, void* (*lookup)(const char*)) {
  ASSERT_FALSE(ModulePath().empty()) << "CP_MODULE names no module file";
  std::string error;
  module_ = fakehost::Module::load(ModulePath(), &error);
  ASSERT_TRUE(module_) << error;
  // Has to be settled before the entry point runs, because the module asks for the version during
  // that call. No version means the service itself is missing, not that it answers 0.
  if (version) host_.setVersion(*version);
  else host_.withhold(fakehost::Service::REALGetRBVersion);
  // As the host calls it: on 32-bit Windows on a stack aligned to 4 bytes only.
  const testhost::Arg arg = testhost::PtrArg(reinterpret_cast<const void*>(lookup));
  testhost::Invoke(reinterpret_cast<const void*>(module_->entry()), {&arg, 1},
                   testhost::ResultClass::None, testhost::kHostCall);
  // Describes the most recent Invoke only, so it must be read before another call is made.
  const std::string effects = testhost::EffectsProblem(testhost::LastCallEffects());
  EXPECT_EQ(effects, "") << "REALPluginMain";
}

const RawClass& Session::cls(const std::string& name) const {
  const RawClass* c = host_.findClass(name);
  if (!c) {
    // A function that returns a reference has nothing to give back on failure, and ASSERT macros
    // need a void function. The exception ends the test, and GoogleTest reports it with this text.
    throw std::runtime_error("class " + name + " is not registered");
  }
  return *c;
}

namespace {

// Matches the whole declaration text, parameter names and result type included, which keeps
// overloads of one name apart. Entries with a null declaration are skipped and the first match
// wins.
const RawMethod& FindMethod(const RawMethod* table, int64_t count, const std::string& cls,
                            const std::string& decl) {
  for (int64_t i = 0; i < count; ++i)
    if (table[i].declaration && decl == table[i].declaration) return table[i];
  throw std::runtime_error(cls + " registers no method \"" + decl + "\"");
}

// Properties have no overloads to tell apart, so the bare name is enough; entries with a null name
// are skipped.
const RawProperty& FindProperty(const RawProperty* table, int64_t count, const std::string& cls,
                                const std::string& name) {
  for (int64_t i = 0; i < count; ++i)
    if (table[i].name && name == table[i].name) return table[i];
  throw std::runtime_error(cls + " registers no property " + name);
}

}  // namespace

const RawMethod& Session::method(const std::string& cls, const std::string& decl) const {
  const RawClass& c = this->cls(cls);
  return FindMethod(c.methods, c.methodCount, cls, decl);
}

const RawMethod& Session::sharedMethod(const std::string& cls, const std::string& decl) const {
  const RawClass& c = this->cls(cls);
  return FindMethod(c.sharedMethods, c.sharedMethodCount, cls, decl);
}

const RawProperty& Session::property(const std::string& cls, const std::string& name) const {
  const RawClass& c = this->cls(cls);
  return FindProperty(c.properties, c.propertyCount, cls, name);
}

const RawProperty& Session::sharedProperty(const std::string& cls,
                                           const std::string& name) const {
  const RawClass& c = this->cls(cls);
  return FindProperty(c.sharedProperties, c.sharedPropertyCount, cls, name);
}

// --- Arguments ------------------------------------------------------------------

ArgList::~ArgList() {
  // The references made by add() are given up only here, so a called function can use its
  // arguments for as long as the list lives.
  for (void* s : strings_) host_.releaseString(s);
  for (void* o : objects_) host_.releaseObject(o);
}

// A declaration that cannot be parsed is recorded as a test failure and adds no argument; the
// false result lets the caller skip the call.
bool ArgList::declared(const char* declaration) {
  std::string error;
  auto d = testhost::ParseDeclaration(declaration, &error);
  if (!d) {
    ADD_FAILURE() << error;
    return false;
  }
  for (const testhost::ArgPlan& a : testhost::PlanCall(*d).args) add(a);
  return true;
}

// Plans the value as a property setter would receive it and takes the first planned argument, the
// value itself.
void ArgList::value(const char* type) { add(testhost::PlanSetter({type, false}).args.front()); }

// Appends one argument with a fixed, recognisable value for its type. By-reference parameters are
// handled first, since they pass an address whatever their kind.
void ArgList::add(const testhost::ArgPlan& a) {
  using testhost::TypeKind;
  if (a.passing == testhost::Passing::Reference) {
    // Presets that are not +0.0, so that a missing store shows.
    static constexpr float kPresets[] = {1.5f, -2.0f, 1e30f, -0.0f};
    // The index is the size before the push, so the presets go round in order and a fifth
    // reference gets 1.5 again.
    singles_.push_back(kPresets[singles_.size() % 4]);
    // This address stays in args_ while more values are added, so singles_ must be a container
    // whose push_back leaves earlier elements where they are.
    args_.push_back(testhost::IntArg(reinterpret_cast<uint64_t>(&singles_.back())));
    return;
  }
  switch (a.kind) {
    // In the declaration's C form: a 64-bit type is two words on 32-bit targets.
    case TypeKind::Integer: args_.push_back(testhost::ValueArg(a, 0x7FFFFFFFFFFFFFF7ull)); break;
    // All 32 bits set, so a sign extension or a cut to fewer bits would change the value.
    case TypeKind::UInt32: args_.push_back(testhost::IntArg(0xFFFFFFFFull)); break;
    case TypeKind::Color: args_.push_back(testhost::IntArg(0x00FF8040ull)); break;
    case TypeKind::Boolean: args_.push_back(testhost::IntArg(testhost::kGarbageTrue)); break;
    case TypeKind::Double: args_.push_back(testhost::DoubleArg(2.5)); break;
    case TypeKind::Single: args_.push_back(testhost::SingleArg(1.25f)); break;
    case TypeKind::String:
      strings_.push_back(host_.newString("argument", fakehost::enc::kUTF8));
      args_.push_back(testhost::IntArg(reinterpret_cast<uint64_t>(strings_.back())));
      break;
    case TypeKind::Object:
      // One class serves for object parameters of whatever declared type.
      objects_.push_back(host_.createObject("NSSavePanelObserverQVX"));
      args_.push_back(testhost::IntArg(reinterpret_cast<uint64_t>(objects_.back())));
      break;
    case TypeKind::Array: args_.push_back(testhost::IntArg(0)); break;  // nil array
  }
}

// Gives the addresses passed as by-reference arguments, in parameter order, so a test can read
// what the function stored. They are valid only while the list exists.
std::vector<float*> ArgList::singles() const {
  std::vector<float*> out;
  for (const float& f : singles_) out.push_back(const_cast<float*>(&f));
  return out;
}

// The check runs straight after the call, while the recorded effects are still those of this
// function.
uint64_t Call(uint64_t fn, const ArgList& args, testhost::ResultClass result) {
  const uint64_t r =
      testhost::Invoke(reinterpret_cast<const void*>(fn), args.args(), result, testhost::kHostCall);
  // 32-bit x86: the member left exactly its Double result on the x87 stack.
  const std::string effects = testhost::EffectsProblem(testhost::LastCallEffects());
  EXPECT_EQ(effects, "") << "function at 0x" << std::hex << fn;
  return r;
}

// Chooses which result location is read back. Nothing and Guard leave no result to read, and kinds
// not named below are read at the full integer width.
testhost::ResultClass ResultOf(Kind kind) {
  switch (kind) {
    case Kind::Nothing:
    case Kind::Guard: return testhost::ResultClass::None;
    case Kind::ZeroDouble: return testhost::ResultClass::Double;
    // A handle, or an answer of a member's own: the host word.
    case Kind::StringArray:
    case Kind::VariantArray:
    case Kind::Own: return testhost::ResultClass::Word;
    // The stubs fill the whole integer location (EAX:EDX, r0:r1) on every target.
    default: return testhost::ResultClass::Integer;
  }
}

// --- Debugger output --------------------------------------------------------------

#ifdef _WIN32

namespace {
// The exception handler is a plain function with no context argument, so the target is a global.
// That allows one capture at a time: a second would take over the pointer, and destroying either
// would clear it.
std::string* g_captured = nullptr;

// OutputDebugString raises an exception whose second parameter points to the text, and a vectored
// handler sees it without a debugger attached.
LONG CALLBACK OnDebugPrint(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (g_captured && r->NumberParameters >= 2) {
    if (r->ExceptionCode == DBG_PRINTEXCEPTION_C) {
      g_captured->append(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
    } else if (r->ExceptionCode == 0x4001000A) {  // the wide form of the same
      // Narrows character by character, which keeps ASCII text intact.
      for (auto* w = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]); *w; ++w)
        g_captured->push_back(static_cast<char>(*w));
    }
  }
  // Only listens: the search goes on, so the exception is handled as it would be without the
  // capture.
  return EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

struct DebugCapture::Impl {
  std::string text;
  void* handler = nullptr;
};

DebugCapture::DebugCapture() : impl_(new Impl) {
  g_captured = &impl_->text;
  // The 1 puts this handler at the front of the list. The text pointer is set beforehand, so the
  // first event already has a target.
  impl_->handler = AddVectoredExceptionHandler(1, &OnDebugPrint);
}

DebugCapture::~DebugCapture() {
  // The handler goes first, then the pointer, then the text, so no event can append to a deleted
  // string.
  RemoveVectoredExceptionHandler(impl_->handler);
  g_captured = nullptr;
  delete impl_;
}

std::string DebugCapture::text() { return impl_->text; }

void EmitDebugLine(const char* text) { OutputDebugStringA(text); }

#else

struct DebugCapture::Impl {
  int saved = -1;
  std::FILE* file = nullptr;
};

DebugCapture::DebugCapture() : impl_(new Impl) {
  // Pushes out what is still buffered, so earlier output does not end up in the capture.
  std::fflush(stderr);
  impl_->file = std::tmpfile();
  impl_->saved = dup(2);
  // Redirects descriptor 2 itself, not just the stderr stream, so writes that go straight to the
  // descriptor are captured too. If no temporary file could be made, stderr stays as it was and
  // text() returns an empty string.
  if (impl_->file) dup2(fileno(impl_->file), 2);
}

DebugCapture::~DebugCapture() {
  // Flushes while descriptor 2 still points to the file; after the restore, buffered text would
  // appear on the real stderr.
  std::fflush(stderr);
  // A negative value means dup failed, and then there is no descriptor to restore or close.
  if (impl_->saved >= 0) {
    dup2(impl_->saved, 2);
    close(impl_->saved);
  }
  if (impl_->file) std::fclose(impl_->file);
  delete impl_;
}

std::string DebugCapture::text() {
  std::fflush(stderr);
  std::string out;
  if (!impl_->file) return out;
  // The file and the redirected descriptor 2 share one offset, so rewinding also moves the place
  // where stderr writes. The seek to the end after reading lets later output append instead of
  // overwriting.
  std::rewind(impl_->file);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, impl_->file)) > 0) out.append(buf, n);
  std::fseek(impl_->file, 0, SEEK_END);
  return out;
}

// Adds no newline, so the captured text equals the argument exactly.
void EmitDebugLine(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

#endif

}  // namespace conformance
