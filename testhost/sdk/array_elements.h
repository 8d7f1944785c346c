// The element type codes by which the host's array services tell what an
// array holds, as far as this host tells them apart.
#pragma once

#include <cstdint>

namespace fakehost {

enum class ArrayElement : int32_t {
  Other = 0,    // what this host makes an array of any other element type with
  String = 3,
  Variant = 4,  // objects, which a Variant array holds
  Text = 17,
};

// Arrays of strings, objects and texts hold a reference to each element.
constexpr bool HoldsReferences(int64_t code) {
  return code == static_cast<int32_t>(ArrayElement::String) ||
         code == static_cast<int32_t>(ArrayElement::Variant) ||
         code == static_cast<int32_t>(ArrayElement::Text);
}

// The element types that this host makes arrays of by the declared type's
// name, and the names reports give their codes; arrays of every other type
// it makes as Other.
struct ArrayElementRow {
  ArrayElement element;
  const char* typeName;
};
inline constexpr ArrayElementRow kArrayElements[] = {
    {ArrayElement::String, "String"},
    {ArrayElement::Variant, "Variant"},
};

// The declared type named by an element type code among those, or nullptr.
constexpr const char* ArrayElementTypeName(int64_t code) {
  for (const ArrayElementRow& r : kArrayElements)
    if (code == static_cast<int32_t>(r.element)) return r.typeName;
  return nullptr;
}

}  // namespace fakehost
