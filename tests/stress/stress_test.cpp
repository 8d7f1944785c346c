// Eight threads call every registered member of every class at once, many
// times over, as a host with preemptive threads does: the module's own code
// linked with the fake host (whose services take a lock of their own) and a
// thread-safe platform seam. Meanwhile another thread flips the trace switch,
// the array service is withheld for the first look-ups so that several
// threads fill its slot at once, every thread sets and reads the observer's
// Enabled, and all threads assign and read the accessory view of the same
// panels while views are placed there. Every answer is checked against the
// neutral value of its behaviour kind, and at the end every reference is
// balanced. Built with ThreadSanitizer (the tsan preset) any data race is a
// report; natively and under Wine it checks the answers under contention.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "invoke/declaration.h"
#include "expected_surface.h"
#include "fakehost/fake_host.h"
#include "invoke/invoke.h"
#include "platform_seam.h"
#include "host/startup.h"
#include "runtime/atomic_word.h"
#include "runtime/trace.h"

extern "C" void REALPluginMain(cocoa::HostResolver lookup) noexcept;

namespace stress {
namespace {

using conformance::ExpectedClasses;
using conformance::Kind;
using fakehost::Host;
using testhost::Arg;
using testhost::ResultClass;
using testhost::TypeKind;
namespace own = conformance::own;

constexpr int kThreads = 8;
constexpr int kRounds = 250;  // sweeps over every member, per thread
constexpr int kWithheldLookups = 12;  // the array service's first look-ups answer null
constexpr const char* kArrayService = "RuntimeArrayCreateSingleDimBoundedArray";
constexpr uint64_t kHandle = 0x5EED;  // word 0 of an object that already has a native handle
constexpr int kAccessoryWord = 4;
constexpr const char* kTooOften = "Constructor called too often. Object is already initialized.";

// The trace lines the color panel's own functions write, as the catalogue has them.
const char* const kTraceLines[] = {
    "QVX Debug: NSColorPanelConstructor", "QVX Debug: theConstructor",
    "QVX Debug: NSColorPanelDestructor",  "QVX Debug: rbSetColors",
    "QVX Debug: SetColorRB",
};

struct Param {
  TypeKind kind;
  bool byref;
};

// One registered member, called by every thread in every round.
struct Member {
  std::string what;
  uint64_t fn;
  Kind kind;
  std::string own;  // the own function's name, for Kind::Own
  bool instance;    // the object comes first
  std::optional<int64_t> parameter;  // an instance property's record parameter, after the object
  std::vector<Param> params;
  bool raisesOnHandle = false;  // a constructor guard
};

ResultClass ResultOf(const Member& m) {
  switch (m.kind) {
    case Kind::Nothing:
    case Kind::Guard: return ResultClass::None;
    case Kind::ZeroDouble: return ResultClass::Double;
    // Handles and answers of the members' own: the host word.
    case Kind::StringArray:
    case Kind::VariantArray: return ResultClass::Word;
    case Kind::Own:
      return m.own == own::kAccessoryGet || m.own == own::kEnabledGet ? ResultClass::Word
                                                                      : ResultClass::None;
    // The stubs fill the whole integer location (EAX:EDX, r0:r1) on every target.
    default: return ResultClass::Integer;
  }
}

std::vector<Param> ParamsOf(const char* declaration) {
  std::string error;
  auto d = testhost::ParseDeclaration(declaration, &error);
  EXPECT_TRUE(d) << declaration << ": " << error;
  std::vector<Param> out;
  if (d)
    for (const testhost::Param& p : d->params) out.push_back({testhost::KindOf(p.type), p.byref});
  return out;
}

Param ValueOf(const std::string& type) { return {testhost::KindOf({type, false}), false}; }

const fakehost::RawProperty* FindProperty(const fakehost::RawProperty* t, int64_t n,
                                          const char* name) {
  for (int64_t i = 0; i < n; ++i)
    if (t[i].name && std::string(name) == t[i].name) return &t[i];
  return nullptr;
}

const fakehost::RawMethod* FindMethod(const fakehost::RawMethod* t, int64_t n, const char* decl) {
  for (int64_t i = 0; i < n; ++i)
    if (t[i].declaration && std::string(decl) == t[i].declaration) return &t[i];
  return nullptr;
}

// Every registered member of one class, from the hand-written expectations
// and the function fields of the records that the module registered.
std::vector<Member> MembersOf(const Host& host, const conformance::ExpectedClass& c) {
  std::vector<Member> out;
  const fakehost::RawClass* rec = host.findClass(c.name);
  if (!rec) {
    ADD_FAILURE() << c.name << " is not registered";
    return out;
  }
  auto add = [&](std::string what, uint64_t fn, conformance::Fn want, bool instance,
                 std::vector<Param> params, std::optional<int64_t> parameter = std::nullopt) {
    if (want.kind == Kind::Nil || want.kind == Kind::Direct) return;
    Member m{c.name + std::string(" ") + what, fn,       want.kind, want.own ? want.own : "",
             instance,                          parameter, std::move(params)};
    m.raisesOnHandle = want.kind == Kind::Guard || m.own == own::kColorGuard;
    EXPECT_NE(fn, 0u) << m.what << " has no function";
    if (fn != 0) out.push_back(std::move(m));
  };
  auto properties = [&](std::span<const conformance::ExpectedProperty> props,
                        const fakehost::RawProperty* table, int64_t n, bool instance) {
    for (const auto& p : props) {
      const fakehost::RawProperty* raw = FindProperty(table, n, p.name);
      if (!raw) {
        ADD_FAILURE() << c.name << " registers no property " << p.name;
        continue;
      }
      // The host's forms: instance (object, parameter[, value]); shared ([value]).
      std::optional<int64_t> parameter;
      if (instance) parameter = raw->parameter;
      add(p.name, raw->getter, p.getter, instance, {}, parameter);
      add(std::string(p.name) + " setter", raw->setter, p.setter, instance, {ValueOf(p.type)},
          parameter);
    }
  };
  auto methods = [&](std::span<const conformance::ExpectedMethod> ms,
                     const fakehost::RawMethod* table, int64_t n, bool instance) {
    for (int64_t i = 0; i < n && i < static_cast<int64_t>(ms.size()); ++i) {
      const auto& m = ms[i];
      const fakehost::RawMethod* raw = FindMethod(table, n, m.declaration);
      if (!raw) {
        ADD_FAILURE() << c.name << " registers no method \"" << m.declaration << "\"";
        continue;
      }
      add(m.declaration, raw->function, m.function, instance, ParamsOf(m.declaration));
      if (m.setter.kind == Kind::Nil) continue;
      std::string error;
      auto d = testhost::ParseDeclaration(m.declaration, &error);
      if (d && d->result)
        add(std::string(m.declaration) + " setter", raw->setter, m.setter, instance,
            {ValueOf(d->result->name)});
    }
  };
  properties(c.properties, rec->properties, rec->propertyCount, true);
  methods(c.methods, rec->methods, rec->methodCount, true);
  properties(c.sharedProperties, rec->sharedProperties, rec->sharedPropertyCount, false);
  methods(c.sharedMethods, rec->sharedMethods, rec->sharedMethodCount, false);
  return out;
}

struct ClassPlan {
  std::string name;
  std::vector<Member> members;
  void* shared = nullptr;  // one object that every thread uses
  bool guarded = false;    // has a member that refuses a second construction
  bool holdsViews = false;  // has the accessory view getter and setter of its own
};

// Word n of the instance data: a host word.
cocoa::AtomicWord Word(void* object, int n) {
  return cocoa::AtomicWord(
      reinterpret_cast<uintptr_t*>(Host::instanceData(object))[n]);
}

// One thread's work and what it found.
class Worker {
 public:
  Worker(Host& host, std::vector<ClassPlan>& plan, int index)
      : host_(host), plan_(plan), index_(index) {}

  void prepare() {
    string_ = host_.newString("argument", fakehost::enc::kUTF8);
    argObject_ = host_.createObject("NSSavePanelObserverQVX");
    for (const ClassPlan& c : plan_) {
      own_.push_back(host_.createObject(c.name));
      handled_.push_back(nullptr);
      if (!c.guarded) continue;
      handled_.back() = host_.createObject(c.name);
      Word(handled_.back(), 0).store(kHandle);
    }
  }

  void run(int rounds, const std::atomic<bool>& go) {
    while (!go.load()) std::this_thread::yield();
    for (round_ = 0; round_ < rounds || (DebugLineCount() == 0 && round_ < 50 * rounds);
         ++round_) {
      placeViews();
      // Colour panels come and go: the host runs their own constructor and destructor.
      host_.releaseObject(host_.createObject("NSColorPanelQVX"));
      for (size_t c = 0; c < plan_.size(); ++c) {
        void* object = (round_ + index_) % 2 ? own_[c] : plan_[c].shared;
        for (const Member& m : plan_[c].members) {
          call(m, object);
          if (m.raisesOnHandle) call(m, handled_[c]);
        }
      }
    }
  }

  void finish() {
    host_.releaseString(string_);
    host_.releaseObject(argObject_);
    for (void* o : own_) host_.releaseObject(o);
    for (void* o : handled_)
      if (o) host_.releaseObject(o);
  }

  const std::vector<std::string>& errors() const { return errors_; }
  int calls() const { return calls_; }
  int nilArrays() const { return nilArrays_; }
  int raises() const { return raises_; }
  int views() const { return views_; }

 private:
  // As the sibling module's code would: a view into each shared panel that
  // holds none, where the class has the accessory view of its own.
  void placeViews() {
    for (const ClassPlan& c : plan_) {
      if (!c.holdsViews) continue;
      void* view = host_.createObject("NSAlertQVX");
      uintptr_t empty = 0;
      if (!Word(c.shared, kAccessoryWord).compare_exchange_strong(empty, Ptr(view)))
        host_.releaseObject(view);
    }
  }

  static uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

  Arg argument(Param p) {
    if (p.byref) return testhost::IntArg(Ptr(&singles_[nextSingle_++ % 4]));
    switch (p.kind) {
      case TypeKind::Integer: return testhost::IntArg(0x7FFFFFFFFFFFFFF7ull);
      case TypeKind::UInt32: return testhost::IntArg(0xFFFFFFFFull);
      case TypeKind::Color: return testhost::IntArg(0x00FF8040ull);
      case TypeKind::Boolean:
        // Enabled is set to true and false in turn; others ignore the value.
        return testhost::IntArg((round_ + index_) % 2 ? testhost::kGarbageTrue
                                                      : testhost::kGarbageFalse);
      case TypeKind::Double: return testhost::DoubleArg(2.5);
      case TypeKind::Single: return testhost::SingleArg(1.25f);
      case TypeKind::String: return testhost::IntArg(Ptr(string_));
      case TypeKind::Object: return testhost::IntArg(Ptr(argObject_));
      case TypeKind::Array: return testhost::IntArg(0);
    }
    return testhost::IntArg(0);
  }

  void call(const Member& m, void* object) {
    std::vector<Arg> args;
    if (m.instance) args.push_back(testhost::IntArg(Ptr(object)));
    if (m.parameter) args.push_back(testhost::IntArg(static_cast<uint64_t>(*m.parameter)));
    for (float& f : singles_) f = 9.5f;
    nextSingle_ = 0;
    for (Param p : m.params) args.push_back(argument(p));
    ++calls_;
    const uint64_t r = testhost::Invoke(reinterpret_cast<const void*>(m.fn), args, ResultOf(m));
    if (m.raisesOnHandle && object != nullptr && Word(object, 0).load() == kHandle) ++raises_;
    check(m, r);
  }

  void fail(const Member& m, const std::string& why) {
    if (errors_.size() < 20) errors_.push_back(m.what + ": " + why);
  }

  void check(const Member& m, uint64_t r) {
    switch (m.kind) {
      case Kind::Zero:
        if (r != 0) fail(m, "answered " + std::to_string(r) + ", not 0");
        break;
      case Kind::False:
        if ((r & 0xFF) != 0) fail(m, "answered true");
        break;
      case Kind::MinusOne:
        if (r != ~uint64_t{0}) fail(m, "answered " + std::to_string(r) + ", not -1");
        break;
      case Kind::ZeroDouble:
        if (r != 0) fail(m, "answered a double other than +0.0");
        break;
      case Kind::StringArray: array(m, r, 3); break;
      case Kind::VariantArray: array(m, r, 4); break;
      case Kind::ColorsInstance:
      case Kind::ColorsShared:
        if ((r & 0xFF) != 0) fail(m, "answered true");
        for (float f : singles_)
          if (std::bit_cast<uint32_t>(f) != 0) fail(m, "left a component at " + std::to_string(f));
        break;
      case Kind::Own:
        if (m.own == own::kEnabledGet && r > 1) fail(m, "Enabled read " + std::to_string(r));
        if (m.own == own::kAccessoryGet && r != 0) view(m, reinterpret_cast<void*>(r));
        break;
      default: break;
    }
  }

  void array(const Member& m, uint64_t r, int32_t type) {
    void* a = reinterpret_cast<void*>(r);
    if (a == nullptr) {
      ++nilArrays_;  // the service was withheld for this call's look-up
      return;
    }
    if (!host_.isArray(a)) return fail(m, "answered something that is no host array");
    const fakehost::ArrayInfo info = host_.array(a);
    if (info.elementType != type || info.upperBound != -1 || info.refs != 1)
      fail(m, "answered an array of type " + std::to_string(info.elementType) + ", upper bound " +
                  std::to_string(info.upperBound));
    host_.releaseArray(a);
  }

  // A view the getter lent: it must be alive and carry the caller's reference.
  void view(const Member& m, void* v) {
    if (!host_.isObject(v) || host_.object(v).className != "NSAlertQVX")
      return fail(m, "answered a view that is not a live object");
    ++views_;
    host_.releaseObject(v);
  }

  Host& host_;
  std::vector<ClassPlan>& plan_;
  const int index_;
  int round_ = 0;
  void* string_ = nullptr;
  void* argObject_ = nullptr;
  std::vector<void*> own_, handled_;
  float singles_[4] = {};
  int nextSingle_ = 0;
  std::vector<std::string> errors_;
  int calls_ = 0, nilArrays_ = 0, raises_ = 0, views_ = 0;
};

// The host either answers, or throws std::bad_alloc from every
// REALBuildStringWithEncoding, so that each refused construction fails
// while it builds its message and the failure boundary reports on every
// thread at once.
struct Case {
  const char* label;
  bool buildThrows;
};

const Case kCases[] = {{"ServicesAnswer", false}, {"MessageBuildThrows", true}};
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class Stress : public ::testing::TestWithParam<Case> {};

TEST_P(Stress, EightThreadsCallEveryMemberAtOnce) {
  cocoa::ResetModuleState();
  ResetSeam();
  Host host;
  host.withhold(fakehost::Service::RuntimeArrayCreateSingleDimBoundedArray, kWithheldLookups);
  if (GetParam().buildThrows)
    host.throwFrom(fakehost::Service::REALBuildStringWithEncoding, fakehost::Throw::BadAlloc);
  REALPluginMain(&Host::Lookup);
  ASSERT_EQ(host.registrations().size(), ExpectedClasses().size());

  std::vector<ClassPlan> plan;
  for (const auto& c : ExpectedClasses()) {
    ClassPlan p{c.name, MembersOf(host, c)};
    for (const Member& m : p.members) {
      p.guarded = p.guarded || m.raisesOnHandle;
      p.holdsViews = p.holdsViews || m.own == own::kAccessorySet;
    }
    p.shared = host.createObject(c.name);
    ASSERT_TRUE(host.isObject(p.shared)) << c.name;
    plan.push_back(std::move(p));
  }
  // The classes' array members come first, so that the threads meet at the empty slot.
  std::stable_partition(plan.begin(), plan.end(), [](const ClassPlan& p) {
    return std::any_of(p.members.begin(), p.members.end(), [](const Member& m) {
      return m.kind == Kind::StringArray || m.kind == Kind::VariantArray;
    });
  });

  std::vector<Worker> workers;
  workers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) workers.emplace_back(host, plan, t);
  for (Worker& w : workers) w.prepare();
  std::atomic<bool> go{false}, done{false};
  std::atomic<int> flips{0};
  std::thread flipper([&] {
    while (!go.load()) std::this_thread::yield();
    for (uint8_t on = 1; !done.load(); on ^= 1) {
      cocoa::SetTraceEnabled(on);
      ++flips;
      std::this_thread::yield();
    }
    cocoa::SetTraceEnabled(0);
  });
  std::vector<std::thread> threads;
  for (Worker& w : workers) threads.emplace_back([&w, &go] { w.run(kRounds, go); });
  go = true;
  for (std::thread& t : threads) t.join();
  done = true;
  flipper.join();

  int calls = 0, nilArrays = 0, raises = 0, views = 0;
  for (const Worker& w : workers) {
    for (const std::string& e : w.errors()) ADD_FAILURE() << e;
    calls += w.calls();
    nilArrays += w.nilArrays();
    raises += w.raises();
    views += w.views();
  }
  const int fills = host.lookupCount(kArrayService) - kWithheldLookups;
  std::printf("stress: %d threads x %d member calls (%d rounds of at least %d); the array slot "
              "filled by %d thread(s); %d trace lines; %d switch flips; %d views lent\n",
              kThreads, calls / kThreads, kRounds, calls / kThreads / kRounds, fills,
              DebugLineCount(), flips.load(), views);

  // Each withheld look-up answered one call with nil; once the host supplied
  // the service, every thread looked it up at most once: its slot kept it.
  EXPECT_EQ(nilArrays, kWithheldLookups);
  EXPECT_GE(fills, 1);
  EXPECT_LE(fills, kThreads);
  for (int i = 0; i < fakehost::kServiceCount; ++i) {
    const char* name = fakehost::ServiceName(static_cast<fakehost::Service>(i));
    if (std::string(name) == kArrayService) continue;
    EXPECT_LE(host.lookupCount(name), kThreads) << name << ": a filled slot was looked up again";
  }

  // Every guard call on an object with a native handle raised what one such
  // call raises on its own thread alone, measured after the threads ended.
  EXPECT_GT(raises, 0);
  const int raised = host.raisedCount();
  auto pending = host.takePending();
  ASSERT_TRUE(pending);
  const Member* guard = nullptr;
  for (const ClassPlan& c : plan)
    for (const Member& m : c.members)
      if (m.kind == Kind::Guard && !guard) guard = &m;
  ASSERT_NE(guard, nullptr);
  void* handled = host.createObject(guard->what.substr(0, guard->what.find(' ')));
  Word(handled, 0).store(kHandle);
  const Arg alone[] = {testhost::IntArg(reinterpret_cast<uint64_t>(handled))};
  testhost::Invoke(reinterpret_cast<const void*>(guard->fn), alone, ResultClass::None);
  const int perCall = host.raisedCount() - raised;
  auto single = host.takePending();
  host.releaseObject(handled);
  ASSERT_TRUE(single);
  EXPECT_GE(perCall, 1);
  EXPECT_EQ(raised, raises * perCall) << perCall << " raised by one call alone";
  EXPECT_EQ(pending->className, single->className);
  EXPECT_EQ(pending->message, single->message);
  EXPECT_EQ(pending->errorNumber, 0);
  if (!GetParam().buildThrows) {
    EXPECT_EQ(perCall, 1);
    EXPECT_EQ(pending->className, "UnsupportedOperationException");
    EXPECT_EQ(pending->message, kTooOften);
  }

  // Only the catalogue's lines, whole; and the switch was seen on.
  EXPECT_GT(DebugLineCount(), 0);
  for (const auto& [line, count] : DebugLines())
    EXPECT_NE(std::find(std::begin(kTraceLines), std::end(kTraceLines), line),
              std::end(kTraceLines))
        << count << " x " << line;
  EXPECT_EQ(cocoa::IsTraceEnabled(), 0);

  // Enabled keeps the last byte set, whatever the threads left.
  for (const ClassPlan& c : plan) {
    for (const Member& m : c.members) {
      if (m.own != own::kEnabledSet) continue;
      const Member* get = nullptr;
      for (const Member& g : c.members)
        if (g.own == own::kEnabledGet) get = &g;
      ASSERT_NE(get, nullptr);
      for (uint64_t value : {testhost::kGarbageTrue, testhost::kGarbageFalse}) {
        const Arg a[] = {testhost::IntArg(value)};
        testhost::Invoke(reinterpret_cast<const void*>(m.fn), a, ResultClass::None);
        const void* getter = reinterpret_cast<const void*>(get->fn);
        EXPECT_EQ(testhost::Invoke(getter, {}, ResultClass::Integer), value & 1);
      }
    }
  }

  // The views still held are released by one assignment each; then nothing is left.
  for (ClassPlan& c : plan) {
    for (const Member& m : c.members) {
      if (m.own != own::kAccessorySet) continue;
      const Arg a[] = {testhost::IntArg(reinterpret_cast<uint64_t>(c.shared)),
                       testhost::IntArg(static_cast<uint64_t>(m.parameter.value_or(0))),
                       testhost::IntArg(0)};
      testhost::Invoke(reinterpret_cast<const void*>(m.fn), a, ResultClass::None);
      EXPECT_EQ(Word(c.shared, kAccessoryWord).load(), 0u) << c.name;
    }
  }
  for (Worker& w : workers) w.finish();
  for (ClassPlan& c : plan) host.releaseObject(c.shared);
  std::string report;
  EXPECT_TRUE(host.balanced(&report)) << report;
  EXPECT_EQ(host.badReleases(), 0);
  EXPECT_EQ(host.badHandles(), 0);
  EXPECT_EQ(LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Stress, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace stress
