#include "exercise/exercise.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <deque>
#include <string_view>

#include "exercise/exerciser.h"
#include "invoke/invoke.h"

namespace testhost {
namespace exercising {

// The one call form of a declared type (declaration.h): what the host reads
// of a result, and how an argument of a scalar type travels (a 64-bit
// integer type as two words on 32-bit targets).
ResultClass ClassOf(const std::optional<TypeRef>& t) { return ResultClassOf(t); }

Arg ScalarArg(const TypeRef& type, uint64_t bits) {
  switch (ArgKindOf(type)) {
    case ArgKind::Double: return {ArgKind::Double, bits};
    case ArgKind::Single: return {ArgKind::Single, bits & 0xFFFFFFFFu};
    case ArgKind::Int64: return Int64Arg(bits);
    default: return IntArg(bits);
  }
}

bool IsPointer(TypeKind k) {
  return k == TypeKind::String || k == TypeKind::Object || k == TypeKind::Array;
}

Exerciser::Exerciser(Host& host, std::vector<std::string>* problems, std::vector<CallRecord>* out,
                     ExerciseState* state, std::vector<NotOffered>* notOffered)
    : host_(host), problems_(problems), out_(*out), current_(state->current),
      notOffered_(notOffered), seen_(state->seen), skip_(state->skip),
      onBegin_(state->onBegin) {
  seen_ = host.lookups().size();
}

void Exerciser::run(const Surface& s) {
  for (const ClassView& c : s.classes) exerciseClass(c);
  for (const ClassView& c : s.controls) exerciseClass(c);
  for (const ClassView& c : s.extensions) exerciseExtension(c);
  for (const ModuleView& m : s.modules) exerciseModule(m);
  for (auto [obj, cls] : objects_) {
    if (skipped(cls, "destructor")) continue;  // left alive: the account says so
    begin({Phase::Member, cls, "destructor", "destructor", std::nullopt});
    host_.releaseObject(obj);
    pendingIsProblem("destroying an object");
  }
  begin({});
}

std::vector<Arg> Exerciser::Lead(void* obj) {
  if (!obj) return {};
  return {IntArg(reinterpret_cast<uint64_t>(obj))};
}

// 32-bit x86: a member leaves exactly its Double or Single result on the
// x87 stack, and nothing else.
void Exerciser::effectsAreProblem(const std::string& what) {
  const std::string why = EffectsProblem(LastCallEffects());
  if (!why.empty()) problem(what + " " + why);
}

// The call under way from now on; look-ups made since the last one are
// that one's.
void Exerciser::begin(Where next) {
  const std::vector<std::string>& all = host_.lookups();
  if (all.size() > seen_ && current_.phase != Phase::None) {
    const auto from = all.begin() + static_cast<ptrdiff_t>(seen_);
    AddNotOffered(std::vector<std::string>(from, all.end()), current_, notOffered_);
  }
  seen_ = all.size();
  current_ = std::move(next);
  if (onBegin_) onBegin_(current_);
}

bool Exerciser::skipped(const std::string& cls, const std::string& member) const {
  return skip_ && skip_(cls, member);
}

void Exerciser::pendingIsProblem(const std::string& when) {
  if (auto p = host_.takePending())
    problem(where_ + ": " + when + " raised " + p->className + " \"" + p->message + "\"");
}

void Exerciser::exerciseClass(const ClassView& c) {
  where_ = c.name;
  void* obj = nullptr;
  if (skipped(c.name, "constructor")) {
    problem(c.name + ": its constructor is not called; instance members skipped");
  } else {
    begin({Phase::Member, c.name, "constructor", "constructor", std::nullopt});
    obj = host_.createObject(c.name);
    pendingIsProblem("creating an object");
    if (!obj)
      problem(c.name + ": the host could not create an object; instance members skipped");
    else
      objects_.emplace_back(obj, c.name);
  }
  if (obj) {
    for (const PropertyView& p : c.properties) property(c, p, obj);
    for (const MethodView& m : c.methods) method(c, m, obj, "method");
  }
  for (const PropertyView& p : c.sharedProperties) property(c, p, nullptr);
  for (const MethodView& m : c.sharedMethods) method(c, m, nullptr, "sharedMethod");
}

// A class extension's members act on objects of the class it extends: they
// are called when the host can make one (a class of this module), and its
// shared members always.
void Exerciser::exerciseExtension(const ClassView& c) {
  where_ = c.name;
  void* obj = nullptr;
  if (!c.properties.empty() || !c.methods.empty()) {
    if (!skipped(c.name, "constructor")) {
      begin({Phase::Member, c.name, "constructor", "constructor", std::nullopt});
      obj = host_.createObject(c.name);
      pendingIsProblem("creating an object");
    }
    if (obj) objects_.emplace_back(obj, c.name);
  }
  if (obj) {
    for (const PropertyView& p : c.properties) property(c, p, obj);
    for (const MethodView& m : c.methods) method(c, m, obj, "method");
  }
  for (const PropertyView& p : c.sharedProperties) property(c, p, nullptr);
  for (const MethodView& m : c.sharedMethods) method(c, m, nullptr, "sharedMethod");
}

// A module's methods and properties are called as shared members are,
// without an object; the classes, controls and modules inside it as those
// registered on their own.
void Exerciser::exerciseModule(const ModuleView& m) {
  const std::string name = m.scope.empty() ? m.name : m.scope + "." + m.name;
  modules_.emplace_back();
  ClassView& c = modules_.back();
  c.kind = fakehost::RegistrationKind::Module;
  c.name = name;
  where_ = name;
  for (const PropertyView& p : m.properties) property(c, p, nullptr);
  for (const MethodView& x : m.methods) method(c, x, nullptr, "moduleMethod");
  for (const ClassView& k : m.classes) exerciseClass(k);
  for (const ClassView& k : m.controls) exerciseClass(k);
  for (const ClassView& k : m.mobileControls) exerciseClass(k);
  for (const ModuleView& inner : m.modules) exerciseModule(inner);
}

void Exerciser::property(const ClassView& c, const PropertyView& p, void* obj) {
  if (!p.parsedType) return;  // reported when the surface was read
  const bool shared = obj == nullptr;
  std::vector<Param> none;
  std::vector<Param> value = {Param{"value", false, *p.parsedType, std::nullopt}};
  std::vector<Arg> lead = Lead(obj);
  if (!shared) lead.push_back(IntArg(static_cast<uint64_t>(p.parameter)));
  const Call get{&c, p.name, shared ? "sharedGetter" : "getter", std::nullopt, p.getter, lead};
  const Call set{&c, p.name, shared ? "sharedSetter" : "setter", std::nullopt, p.setter, lead};
  std::optional<size_t> before = call(get, none, p.parsedType);
  if (!before) {
    call(set, value, std::nullopt);
    return;
  }
  const CallRecord first = out_[*before];
  readBack(get, set, first, *p.parsedType, none, value);
}

// Assigns the standard value and calls the getter again, to see whether the
// value was kept; a kept scalar is set back to the getter's first answer.
void Exerciser::readBack(const Call& get, const Call& set, const CallRecord& first, const TypeRef& type,
                         const std::vector<Param>& getParams, const std::vector<Param>& setParams) {
  std::optional<size_t> after = call(set, setParams, std::nullopt);
  if (!after) return;
  std::optional<size_t> again = call(get, getParams, type);
  if (!again) return;
  CallRecord read = std::move(out_[*again]);
  out_.pop_back();
  CallRecord& r = out_[*after];
  r.readBack = read.value;
  const Json assigned = AssignedValue(KindOf(type));
  if (assigned.isNull() || Same(first.value, assigned) || read.raised.isObject()) return;
  r.kept = Same(read.value, assigned);
  if (r.kept.dump(-1) == "true") restore(set, type, first.bits);
}

// The value the setter was given, as the getter would report it; null for
// objects and arrays, which are assigned nil.
Json Exerciser::AssignedValue(TypeKind k) {
  switch (k) {
    case TypeKind::Integer: return kIntegerArg;
    case TypeKind::UInt32: return kUInt32Arg;
    case TypeKind::Color: return kColorArg;
    case TypeKind::Boolean: return true;
    case TypeKind::Double: return kDoubleArg;
    case TypeKind::Single: return static_cast<double>(kSingleArg);
    case TypeKind::String: return kStringArg;
    default: return nullptr;
  }
}

// Strings compare by their text.
bool Exerciser::Same(const Json& got, const Json& want) {
  if (got.isObject()) {
    const Json::Object& o = got.object();
    return o.count("text") && o.at("text").dump(-1) == want.dump(-1);
  }
  return got.dump(-1) == want.dump(-1);
}

// Sets a kept scalar back to what the getter answered first.
void Exerciser::restore(const Call& set, const TypeRef& type, uint64_t bits) {
  const TypeKind k = KindOf(type);
  if (IsPointer(k)) return;
  std::vector<Arg> args = set.lead;
  args.push_back(ScalarArg(type, bits));
  begin({Phase::Member, set.cls->name, set.member, set.kind, set.declaration});
  Invoke(reinterpret_cast<const void*>(set.fn.address), args, ResultClass::None, kHostCall);
  effectsAreProblem(set.cls->name + ": " + set.member + " set back");
  pendingIsProblem("setting " + set.member + " back");
}

void Exerciser::method(const ClassView& c, const MethodView& m, void* obj, const char* kind) {
  if (!m.parsed) return;
  const Declaration& d = *m.parsed;
  const Call fn{&c, d.name, kind, m.declaration, m.function, Lead(obj)};
  std::optional<size_t> first = call(fn, d.params, d.result);
  if (std::any_of(d.params.begin(), d.params.end(), [](const Param& p) { return p.omissible(); }))
    call({&c, d.name, std::string(kind) + "Defaults", m.declaration, m.function, Lead(obj), true},
         d.params, d.result);
  if (obj && d.params.empty() && IsConstructor(d.name) &&
      host_.object(obj).dataSize >= sizeof(uintptr_t))
    constructWithHandle(fn, obj, d);
  if (m.setter.id == "nil") return;
  if (!d.result) {
    problem(c.name + ": " + m.declaration + " has a setter but no type to assign");
    return;
  }
  std::vector<Param> value = {Param{"value", false, *d.result, std::nullopt}};
  const Call set{&c, d.name, "methodSetter", m.declaration, m.setter, Lead(obj)};
  if (!first || !d.params.empty()) {
    call(set, value, std::nullopt);
    return;
  }
  const CallRecord before = out_[*first];
  readBack(fn, set, before, *d.result, d.params, value);
}

bool Exerciser::IsConstructor(const std::string& name) {
  constexpr std::string_view kName = "constructor";
  if (name.size() != kName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  return true;
}

// "Constructor" once more, on an object that already holds a native handle;
// the instance data is put back afterwards.
void Exerciser::constructWithHandle(const Call& fn, void* obj, const Declaration& d) {
  uint8_t* word0 = Host::instanceData(obj);
  uintptr_t saved = 0;
  const uintptr_t handle = kHandleWord;
  std::memcpy(&saved, word0, sizeof saved);
  std::memcpy(word0, &handle, sizeof handle);
  call({fn.cls, fn.member, "constructorWithHandle", fn.declaration, fn.fn, fn.lead}, d.params,
       d.result);
  std::memcpy(word0, &saved, sizeof saved);
}

// One argument for a parameter, as the host passes it; strings and arrays
// made here are released after the call. Arrays (and a ParamArray, which
// the host hands over as one array) are new and empty; a parameter left
// out gets its default value, or the zero of its type for "Optional".
Arg Exerciser::argument(const Param& p, bool omit) {
  const TypeKind k = KindOf(p.type);
  if (p.paramArray || k == TypeKind::Array) {
    void* a = host_.newArray(ElementTypeCode(p.type), -1);
    temps_.push_back(a);
    return IntArg(reinterpret_cast<uint64_t>(a));
  }
  if (omit && p.omissible()) {
    if (std::optional<std::string> text = DefaultString(p); text && k == TypeKind::String)
      return stringArg(*text);
    if (std::optional<uint64_t> bits = DefaultBits(p)) return ScalarArg(p.type, *bits);
    if (!p.defaultText) return ScalarArg(p.type, 0);
  }
  switch (k) {
    case TypeKind::Integer: return ScalarArg(p.type, static_cast<uint64_t>(kIntegerArg));
    case TypeKind::UInt32: return IntArg(kUInt32Arg);
    case TypeKind::Color: return IntArg(kColorArg);
    case TypeKind::Boolean: return IntArg(kGarbageTrue);
    case TypeKind::Double: return DoubleArg(kDoubleArg);
    case TypeKind::Single: return SingleArg(kSingleArg);
    case TypeKind::String: return stringArg(kStringArg);
    case TypeKind::Object:
    case TypeKind::Array: break;
  }
  return IntArg(0);
}

Arg Exerciser::stringArg(const std::string& text) {
  void* s = host_.newString(text, fakehost::enc::kUTF8);
  temps_.push_back(s);
  return IntArg(reinterpret_cast<uint64_t>(s));
}

// The host's element type codes that this host knows: 3 String, 4 Variant;
// arrays of anything else are made with 0.
int32_t Exerciser::ElementTypeCode(const TypeRef& t) {
  TypeRef element{t.name, false};
  if (KindOf(element) == TypeKind::String) return 3;
  std::string lower;
  for (char ch : t.name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower == "variant" ? 4 : 0;
}

// The index of the record in out_, or nothing when the member was not called.
std::optional<size_t> Exerciser::call(const Call& c, const std::vector<Param>& params,
                                      const std::optional<TypeRef>& result) {
  if (!c.fn.callable() || !c.fn.inside) return std::nullopt;  // nil, direct, or outside
  if (skipped(c.cls->name, c.member)) return std::nullopt;
  CallRecord r;
  r.cls = c.cls->name;
  r.member = c.member;
  r.call = c.kind;
  r.declaration = c.declaration;
  std::vector<Arg> args = c.lead;
  uint64_t cells[kMaxStackArgs + 6] = {};
  struct Ref {
    const Param* param;
    uint64_t* cell;
    uint64_t before;
  };
  std::vector<Ref> refs;
  std::string why;
  for (const Param& p : params) {
    Arg a = argument(p, c.omitOptional);
    if (!p.byref) {
      args.push_back(a);
      continue;
    }
    if (refs.size() == std::size(cells)) {
      why = "more than " + std::to_string(std::size(cells)) + " by-reference arguments";
      break;
    }
    uint64_t* cell = &cells[refs.size()];
    *cell = KindOf(p.type) == TypeKind::Single ? std::bit_cast<uint32_t>(kByrefSingle) : a.bits;
    refs.push_back({&p, cell, *cell});
    args.push_back(IntArg(reinterpret_cast<uint64_t>(cell)));
  }
  if (!why.empty() || !Fits(kNativeAbi, args, &why)) {
    problem(r.cls + ": " + c.member + " not called: " + why);
    releaseTemps();
    return std::nullopt;
  }
  begin({Phase::Member, r.cls, r.member, r.call, r.declaration});
  r.bits = Invoke(reinterpret_cast<const void*>(c.fn.address), args, ClassOf(result), kHostCall);
  effectsAreProblem(r.cls + ": " + c.member + " (" + c.kind + ")");
  if (result) describe(&r, *result);
  for (const Ref& ref : refs)
    r.byref.push_back(byrefValue(&r, *ref.param, *ref.cell, ref.before));
  releaseTemps();
  if (auto e = host_.takePending()) {
    r.raised["class"] = e->className;
    r.raised["message"] = e->hasMessage ? Json(e->message) : Json();
    r.raised["errorNumber"] = e->hasErrorNumber ? Json(e->errorNumber) : Json();
  }
  out_.push_back(std::move(r));
  return out_.size() - 1;
}

void Exerciser::releaseTemps() {
  for (void* h : temps_) {
    if (host_.isArray(h)) host_.releaseArray(h);
    else host_.releaseString(h);
  }
  temps_.clear();
}

// A by-reference argument after the call; a handle the member stored there
// in place of ours is the host's now, so it is inspected and released.
Json Exerciser::byrefValue(CallRecord* r, const Param& p, uint64_t cell, uint64_t before) {
  const TypeKind k = KindOf(p.type);
  if (IsPointer(k)) {
    if (cell != before) return handle(r, k, reinterpret_cast<void*>(cell));
    return cell ? Json("unchanged") : Json();
  }
  switch (k) {
    case TypeKind::Integer: {
      const IntegerForm f = IntegerFormOf(p.type);
      return Widen(f.bits < 64 ? cell & ((uint64_t{1} << f.bits) - 1) : cell, f);
    }
    case TypeKind::Single: return static_cast<double>(SingleFromBits(cell));
    case TypeKind::Double: return DoubleFromBits(cell);
    case TypeKind::Boolean: return (cell & 0xFF) != 0;
    case TypeKind::UInt32:
    case TypeKind::Color: return static_cast<int64_t>(static_cast<uint32_t>(cell));
    default: return Hex(cell);  // not reached: pointers are handled above
  }
}

// A value of an integer type of `f.bits` bits (held in the low bits), as a
// JSON number: sign-extended for signed types.
Json Exerciser::Widen(uint64_t bits, IntegerForm f) {
  if (f.bits < 64 && f.isSigned && (bits >> (f.bits - 1)) & 1) bits |= ~uint64_t{0} << f.bits;
  if (!f.isSigned && f.bits == 64 && static_cast<int64_t>(bits) < 0)
    return static_cast<double>(bits);
  return static_cast<int64_t>(bits);
}

void Exerciser::describe(CallRecord* r, const TypeRef& t) {
  const TypeKind k = KindOf(t);
  r->resultType = KindName(k);
  switch (k) {
    case TypeKind::Integer: {
      const IntegerForm f = IntegerFormOf(t);
      if (f.bits < 64) r->bits &= (uint64_t{1} << f.bits) - 1;
      r->value = Widen(r->bits, f);
      return;
    }
    case TypeKind::UInt32:
    case TypeKind::Color: r->value = static_cast<int64_t>(static_cast<uint32_t>(r->bits)); return;
    case TypeKind::Boolean: r->value = (r->bits & 0xFF) != 0; return;
    case TypeKind::Double: r->value = DoubleFromBits(r->bits); return;
    case TypeKind::Single:
      r->bits &= 0xFFFFFFFF;
      r->value = static_cast<double>(SingleFromBits(r->bits));
      return;
    default: break;
  }
  if (IsPointer(k)) r->value = handle(r, k, reinterpret_cast<void*>(r->bits), &r->handleName);
}

// Inspects a handle the member handed over, then releases the reference it carries.
// `name` receives its stable name.
Json Exerciser::handle(CallRecord* r, TypeKind declared, void* h, std::string* name) {
  if (!h) return nullptr;
  Json j;
  const char* got = "unknown";
  int serial = 0;
  if (host_.isString(h)) {
    got = "string";
    const fakehost::StringInfo& s = host_.string(h);
    serial = s.serial;
    j["text"] = s.bytes;
    j["encoding"] = s.labelled ? Json(s.encoding) : Json();  // null: unlabelled
    host_.releaseString(h);
  } else if (host_.isArray(h)) {
    got = "array";
    const fakehost::ArrayInfo& a = host_.array(h);
    serial = a.serial;
    j["elementType"] = a.elementType;
    j["upperBound"] = a.upperBound;
    host_.releaseArray(h);
  } else if (host_.isObject(h)) {
    got = "object";
    j["class"] = host_.object(h).className;
    serial = host_.object(h).serial;
    host_.releaseObject(h);
  }
  j["handle"] = got;
  if (name && serial) *name = std::string(got) + "#" + std::to_string(serial);
  const char* want = declared == TypeKind::String ? "string"
                     : declared == TypeKind::Array ? "array" : "object";
  if (std::string(got) != want)
    problem(r->cls + ": " + (r->declaration ? *r->declaration : r->member) + " (" + r->call +
            ") answered " + (std::string(got) == "unknown" ? "a pointer that is no host handle"
                                                            : std::string("a host ") + got) +
            " for a " + KindName(declared) + " result");
  return j;
}

}  // namespace exercising

using exercising::Exerciser;
using fakehost::Host;

void Exercise(Host& host, const Surface& surface, std::vector<std::string>* problems,
              std::vector<CallRecord>* calls, ExerciseState* state,
              std::vector<NotOffered>* notOffered) {
  Exerciser e(host, problems, calls, state, notOffered);
  e.run(surface);
}

void AddNotOffered(const std::vector<std::string>& lookups, const Where& where,
                   std::vector<NotOffered>* list) {
  for (const std::string& name : lookups) {
    if (fakehost::ServiceByName(name)) continue;
    auto it = std::find_if(list->begin(), list->end(), [&](const NotOffered& n) {
      return n.service == name && n.where == where;
    });
    if (it == list->end()) it = list->insert(list->end(), NotOffered{name, where, 0});
    ++it->lookups;
  }
}

}  // namespace testhost
