/*
 * Classifies declared type names by one table, matched without regard to case. KindOf and
 * IntegerFormOf read it through RowOf, which finds nothing for arrays and for names outside the
 * table; KindOf makes the first an Array and the second an Object, so a misspelt type is an Object
 * and no error. SameName is the comparison used throughout.
 */
#include <cctype>
#include <string_view>

#include "invoke/declaration.h"
#include "invoke/declaration_cursor.h"

namespace testhost {

namespace {

// `bits` and `isSigned` leave this file only through IntegerFormOf, which reads them just for rows
// of kind Integer.
struct TypeRow {
  const char* name;
  TypeKind kind;
  int bits;
  bool isSigned;
};
// Integer and Ptr are host words: 64 bits on 64-bit targets, 32 on 32-bit ones.
constexpr int kWordBits = 8 * sizeof(void*);
constexpr TypeRow kTypes[] = {
    {"Integer", TypeKind::Integer, kWordBits, true},  {"Int64", TypeKind::Integer, 64, true},
    {"Int32", TypeKind::Integer, 32, true},    {"Int16", TypeKind::Integer, 16, true},
    {"Int8", TypeKind::Integer, 8, true},      {"UInt64", TypeKind::Integer, 64, false},
    {"UInt16", TypeKind::Integer, 16, false},  {"UInt8", TypeKind::Integer, 8, false},
    {"Byte", TypeKind::Integer, 8, false},     {"Ptr", TypeKind::Integer, kWordBits, false},
    {"Currency", TypeKind::Integer, 64, true}, {"UInt32", TypeKind::UInt32, 32, false},
    {"UInteger", TypeKind::Integer, kWordBits, false}, {"OSType", TypeKind::UInt32, 32, false},
    {"CString", TypeKind::Integer, kWordBits, false},
    {"WString", TypeKind::Integer, kWordBits, false},
    {"Boolean", TypeKind::Boolean, 8, false},  {"Double", TypeKind::Double, 64, true},
    {"Single", TypeKind::Single, 32, true},    {"Color", TypeKind::Color, 32, false},
    {"String", TypeKind::String, 64, true},
};

const TypeRow* RowOf(const TypeRef& type) {
  if (type.isArray) return nullptr;
  for (const TypeRow& r : kTypes)
    if (SameName(type.name, r.name)) return &r;
  return nullptr;
}

}  // namespace

TypeKind KindOf(const TypeRef& type) {
  if (type.isArray) return TypeKind::Array;
  const TypeRow* r = RowOf(type);
  return r ? r->kind : TypeKind::Object;
}

IntegerForm IntegerFormOf(const TypeRef& type) {
  const TypeRow* r = RowOf(type);
  // Int16 gives {16, true}; UInt32 and OSType have a kind of their own and so get the empty form,
  // as does Boolean.
  if (!r || r->kind != TypeKind::Integer) return {};
  return {r->bits, r->isSigned};
}

// KindOf calls CString and WString plain integers; this is what tells them from other words.
TextPointer TextPointerOf(const TypeRef& type) {
  if (type.isArray) return TextPointer::None;
  if (SameName(type.name, "CString")) return TextPointer::Narrow;
  if (SameName(type.name, "WString")) return TextPointer::Wide;
  return TextPointer::None;
}

// An empty type passes, as an enum need not name one. `error` may be null.
bool CheckEnumType(std::string_view type, std::string* error) {
  if (type.empty()) return true;
  const TypeRef t{std::string(type), false};
  if (KindOf(t) == TypeKind::Integer || KindOf(t) == TypeKind::UInt32) return true;
  if (error) *error = "an enum's type must be an integer type, not \"" + std::string(type) + "\"";
  return false;
}

// The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can be.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Looks at the name alone and ignores `isArray`, so an array type answers for its elements.
fakehost::ArrayElement ArrayElementOf(const TypeRef& type) {
  for (const fakehost::ArrayElementRow& r : fakehost::kArrayElements)
    if (SameName(type.name, r.typeName)) return r.element;
  return fakehost::ArrayElement::Other;
}

const char* KindName(TypeKind kind) {
  static constexpr const char* kNames[] = {"Integer", "UInt32", "Boolean", "Double", "Single",
                                           "Color",   "String", "Object",  "Array"};
  // The value is the index, so kNames must follow the order of TypeKind, and a new kind needs its
  // name here.
  return kNames[static_cast<int>(kind)];
}

}  // namespace testhost
