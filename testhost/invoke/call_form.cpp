/*
 * Turns a parsed declaration into what a call of it needs. CallFormOf reduces each parameter and
 * the result to a register class, and PlanCall joins those classes with each parameter's type,
 * passing mode and value when omitted. Getters and setters are built as small declarations and
 * take the same path, so the rules stay in one place.
 */
#include "invoke/declaration.h"

namespace testhost {

ArgKind ArgKindOf(const TypeRef& type) {
  switch (KindOf(type)) {
    case TypeKind::Double: return ArgKind::Double;
    case TypeKind::Single: return ArgKind::Single;
    case TypeKind::Integer: return IntegerFormOf(type).bits == 64 ? ArgKind::Int64 : ArgKind::Word;
    default: return ArgKind::Word;
  }
}

// The pointer test comes before the type: a ByRef Double is a Word, although its value alone would
// be a Double.
ArgKind ArgKindOf(const Param& p) {
  return p.byref || p.paramArray ? ArgKind::Word : ArgKindOf(p.type);
}

ResultClass ResultClassOf(const std::optional<TypeRef>& result) {
  if (!result) return ResultClass::None;
  switch (KindOf(*result)) {
    case TypeKind::Double: return ResultClass::Double;
    case TypeKind::Single: return ResultClass::Single;
    case TypeKind::Integer:
      return IntegerFormOf(*result).bits == 64 ? ResultClass::Integer : ResultClass::Word;
    default: return ResultClass::Word;
  }
}

CallForm CallFormOf(const Declaration& d) {
  CallForm f;
  for (const Param& p : d.params) f.params.push_back(ArgKindOf(p));
  f.result = ResultClassOf(d.result);
  return f;
}

namespace {

ArgPlan PlanArg(const Param& p, ArgKind argument) {
  ArgPlan a;
  a.name = p.name;
  // A ParamArray of Integer is planned as an Integer array, so the kind and the element code below
  // describe the array and not one item.
  a.type = p.paramArray ? TypeRef{p.type.name, true} : p.type;
  a.kind = KindOf(a.type);
  a.argument = argument;
  a.passing = p.byref ? Passing::Reference : p.paramArray ? Passing::ParamArray : Passing::Value;
  if (a.kind == TypeKind::Array) a.element = ArrayElementOf(a.type);
  if (!p.omissible()) return a;
  const std::optional<std::string> text = DefaultString(p);
  // Quoted text counts only for a String parameter; on another type it falls through and, being no
  // bit pattern, ends as NoLiteral.
  if (text && KindOf(p.type) == TypeKind::String) {
    a.omitted = Omitted::Text;
    a.omittedText = *text;
  } else if (std::optional<uint64_t> bits = DefaultBits(p)) {
    a.omitted = Omitted::Bits;
    a.omittedBits = *bits;
  } else {
    a.omitted = p.defaultText ? Omitted::NoLiteral : Omitted::Bits;  // Optional alone: zero
  }
  return a;
}

}  // namespace

CallPlan PlanCall(const Declaration& d) {
  const CallForm form = CallFormOf(d);
  CallPlan plan;
  // CallFormOf pushes one entry per parameter in order, so index i names the same parameter in
  // both lists.
  for (size_t i = 0; i < d.params.size(); ++i)
    plan.args.push_back(PlanArg(d.params[i], form.params[i]));
  plan.result = d.result;
  plan.resultClass = form.result;
  return plan;
}

CallPlan PlanGetter(const TypeRef& type) { return PlanCall({"get", {}, type}); }

CallPlan PlanSetter(const TypeRef& type) {
  return PlanCall({"set", {Param{"value", false, type, std::nullopt}}, std::nullopt});
}

Arg ValueArg(const ArgPlan& a, uint64_t bits) {
  // Looks at the type and not at a.argument, which is Word for a ByRef parameter even when the
  // cell holds a Double.
  switch (ArgKindOf(a.type)) {
    case ArgKind::Double: return {ArgKind::Double, bits};
    case ArgKind::Single: return {ArgKind::Single, bits & 0xFFFFFFFFu};
    case ArgKind::Int64: return Int64Arg(bits);
    default: return IntArg(bits);
  }
}

}  // namespace testhost
