// Properties (getter, setter and the read-back), methods (with their
// defaults and setters), and "Constructor" once more on an object with a
// native handle.
#include <algorithm>
#include <cstring>

#include "exercise/exerciser.h"

namespace testhost::exercising {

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
  std::optional<size_t> before = call(get);
  if (!before) {
    call(set);
    return;
  }
  const CallRecord first = out_[*before];
  readBack(get, set, first, type);
}

// Assigns the standard value and calls the getter again, to see whether the
// value was kept; a kept scalar is set back to the getter's first answer.
void Exerciser::readBack(const Call& get, const Call& set, const CallRecord& first,
                         const TypeRef& type) {
  std::optional<size_t> after = call(set);
  if (!after) return;
  std::optional<size_t> again = call(get);
  if (!again) return;
  CallRecord read = std::move(out_[*again]);
  out_.pop_back();
  CallRecord& r = out_[*after];
  r.readBack = read.value;
  const Json assigned = AssignedValue(KindOf(type));
  if (assigned.isNull() || Same(first.value, assigned) || read.raised.isObject()) return;
  r.kept = Same(read.value, assigned);
  if (r.kept.dump(-1) == "true") restore(set, first.bits);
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
void Exerciser::restore(const Call& set, uint64_t bits) {
  const ArgPlan& value = set.plan.args.front();
  if (IsPointer(value.kind)) return;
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
  std::optional<size_t> first = call(fn);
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
