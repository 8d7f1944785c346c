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

}  // namespace testhost
