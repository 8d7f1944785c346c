// Properties (getter, setter and the read-back), methods (with their
// defaults and setters), and "Constructor" once more on an object with a
// native handle.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "exercise/exerciser.h"

namespace testhost::exercising {

namespace {

// Releases, when it goes, the reference the host kept to a getter's first
// answer.
struct KeptAnswer {
  std::function<void(void*)> release;
  void* handle = nullptr;
  ~KeptAnswer() {
    if (handle) release(handle);
  }
};

}  // namespace

void Exerciser::property(const ClassView& c, const PropertyView& p, void* obj) {
  if (!p.parsedType) return;  // reported when the surface was read
  const TypeRef type = resolved(*p.parsedType);
  const bool shared = obj == nullptr;
  std::vector<Arg> lead = Lead(obj);
  if (!shared) lead.push_back(IntArg(static_cast<uint64_t>(p.parameter)));
  const Call get{&c, p.name, shared ? CallKind::SharedGetter : CallKind::Getter, std::nullopt,
                 p.getter, lead, PlanGetter(type)};
  const Call set{&c, p.name, shared ? CallKind::SharedSetter : CallKind::Setter, std::nullopt,
                 p.setter, lead, PlanSetter(type)};
  keepResult_ = IsPointer(KindOf(type));
  std::optional<size_t> before = call(get);
  keepResult_ = false;
  const KeptAnswer kept{[this](void* h) { releaseHandle(h); }, std::exchange(keptResult_, nullptr)};
  if (!before) {
    call(set);
    return;
  }
  const CallRecord first = out_[*before];
  readBack(get, set, first, type);
}

// Assigns the standard value (a Boolean the negation of the first answer)
// and calls the getter again, to see whether the value was kept; unless it
// was not, the property is set back to the getter's first answer.
void Exerciser::readBack(const Call& get, const Call& set, const CallRecord& first,
                         const TypeRef& type) {
  Call assign = set;
  const TypeKind k = KindOf(type);
  Json assigned = AssignedValue(k);
  if (k == TypeKind::Boolean) {
    const bool was = first.value.dump(-1) == "true";
    assign.value = was ? kGarbageFalse : kGarbageTrue;
    assigned = !was;
  }
  std::optional<size_t> after = call(assign);
  if (!after) return;
  std::optional<size_t> again = call(get);
  if (!again) return;
  CallRecord read = std::move(out_[*again]);
  out_.pop_back();
  CallRecord& r = out_[*after];
  r.readBack = read.value;
  if (read.raised.isObject()) return;
  if (!assigned.isNull() && !Same(first.value, assigned)) r.kept = Same(read.value, assigned);
  // A pointer that is no host handle is not handed back.
  const bool handBack = !IsPointer(k) || first.value.isNull() ||
                        (first.value.isObject() && first.value.object().count("handle") &&
                         first.value.object().at("handle").dump(-1) != "\"unknown\"");
  if (r.kept.dump(-1) != "false" && handBack) restore(set, first.bits);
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

// Sets a property back to what the getter answered first.
void Exerciser::restore(const Call& set, uint64_t bits) {
  const ArgPlan& value = set.plan.args.front();
  std::vector<Arg> args = set.lead;
  args.push_back(ValueArg(value, bits));
  begin({Phase::Member, set.cls->name, set.member, set.kind, set.declaration});
  Invoke(reinterpret_cast<const void*>(set.fn.address), args, ResultClass::None, kHostCall);
  effectsAreProblem(set.cls->name + ": " + set.member + " set back");
  pendingIsProblem("setting " + set.member + " back");
}

void Exerciser::method(const ClassView& c, const MethodView& m, void* obj, CallKind kind) {
  if (!m.parsed) return;
  const Declaration d = resolved(*m.parsed);
  const Call fn{&c, d.name, kind, m.declaration, m.function, Lead(obj), PlanCall(d)};
  // A getter method with a setter: its first answer is kept, to set it back to.
  keepResult_ = m.setter.id != "nil" && d.params.empty() && d.result &&
                IsPointer(KindOf(*d.result));
  std::optional<size_t> first = call(fn);
  keepResult_ = false;
  const KeptAnswer kept{[this](void* h) { releaseHandle(h); }, std::exchange(keptResult_, nullptr)};
  if (std::any_of(fn.plan.args.begin(), fn.plan.args.end(),
                  [](const ArgPlan& a) { return a.omitted != Omitted::Never; })) {
    Call defaults = fn;
    defaults.kind = WithDefaults(kind);
    defaults.omitOptional = true;
    call(defaults);
  }
  if (obj && d.params.empty() && SameName(d.name, "Constructor") &&
      host_.object(obj).dataSize >= sizeof(uintptr_t))
    constructWithHandle(fn, obj);
  if (m.setter.id == "nil") return;
  if (!d.result) {
    problem(c.name + ": " + m.declaration + " has a setter but no type to assign");
    return;
  }
  const Call set{&c, d.name, CallKind::MethodSetter, m.declaration, m.setter, Lead(obj),
                 PlanSetter(*d.result)};
  if (!first || !d.params.empty()) {
    call(set);
    return;
  }
  const CallRecord before = out_[*first];
  readBack(fn, set, before, *d.result);
}

void Exerciser::releaseHandle(void* h) {
  if (host_.isString(h)) host_.releaseString(h);
  else if (host_.isArray(h)) host_.releaseArray(h);
  else if (host_.isObject(h)) host_.releaseObject(h);
}

// "Constructor" once more, on an object that already holds a native handle;
// the instance data is put back afterwards.
void Exerciser::constructWithHandle(const Call& fn, void* obj) {
  uint8_t* word0 = Host::instanceData(obj);
  uintptr_t saved = 0;
  const uintptr_t handle = kHandleWord;
  std::memcpy(&saved, word0, sizeof saved);
  std::memcpy(word0, &handle, sizeof handle);
  Call again = fn;
  again.kind = CallKind::ConstructorWithHandle;
  call(again);
  std::memcpy(word0, &saved, sizeof saved);
}

}  // namespace testhost::exercising
