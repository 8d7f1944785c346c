// Parser of the host language's member declarations, as the records carry
// them: "name(byref a as single, b() as string = \"\") as integer", the
// getter form "Enabled as boolean", events of the same shape, and constants
// "NSOKButton = 1" / "Mask = &h0000ffff". A parameter may carry the words
// ByRef or ByVal, Optional, ParamArray and Assigns before its name, a default
// value after its type, and "()" after its name or type (also "(,)" for more
// dimensions); words are matched in any letter case. Malformed text gives an
// error message naming the column and the whole declaration, never an
// exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testhost {

// The calling class of a declared type, as a member receives or returns it.
enum class TypeKind { Integer, UInt32, Boolean, Double, Single, Color, String, Object, Array };

struct TypeRef {
  std::string name;  // as written, e.g. "folderitem" or "NSViewQVX"
  bool isArray = false;
};

struct Param {
  std::string name;
  bool byref = false;
  TypeRef type;
  std::optional<std::string> defaultText;  // the text after '=', trimmed
  bool optional = false;    // "Optional": may be left out, the type's zero then
  bool paramArray = false;  // "ParamArray": the rest of the arguments, as one array of `type`
  bool assigns = false;     // "Assigns": the value on the right of an assignment
  // A call may leave the parameter out: it is Optional or has a default.
  bool omissible() const { return optional || defaultText.has_value(); }
};

struct Declaration {
  std::string name;
  std::vector<Param> params;
  std::optional<TypeRef> result;  // none for a method without a result
};

struct Constant {
  std::string name;
  std::string valueText;  // as written, e.g. "&h0000ffff"
  int64_t value = 0;      // hex values wider than 63 bits keep their bit pattern
};

std::optional<Declaration> ParseDeclaration(std::string_view text, std::string* error);
std::optional<Constant> ParseConstant(std::string_view text, std::string* error);

// By name, case-insensitively: Integer, Int64, Int32, Int16, Int8, UInt64,
// UInt16, UInt8, Byte, Ptr and Currency are integers (of their width),
// UInt32, Boolean, Double, Single, Color and String their own kinds; an
// array of anything is Array; any other name (Variant, Text, a class) is an
// Object.
TypeKind KindOf(const TypeRef& type);
// For integer kinds: the width in bits of the value (64 for Integer, 32 for
// Int32, ...) and whether it is signed; 64 and signed for any other type.
struct IntegerForm {
  int bits = 64;
  bool isSigned = true;
};
IntegerForm IntegerFormOf(const TypeRef& type);
// The default value as the host would pass it when a call leaves the
// parameter out, as a 64-bit pattern of the parameter's kind: integers,
// &h/&o/&b, True/False, floating literals, &c colours and Nil; nothing when
// the text is no literal (a constant's name, an expression, a string).
std::optional<uint64_t> DefaultBits(const Param& p);
// A default that is a quoted text, without its quotes ("" inside is one quote).
std::optional<std::string> DefaultString(const Param& p);
const char* KindName(TypeKind kind);  // "Integer", "UInt32", ... "Array"

}  // namespace testhost
