// Parser of the host language's member declarations, as the records carry
// them: "name(byref a as single, b() as string = \"\") as integer", the
// getter form "Enabled as boolean", events of the same shape, and constants
// "NSOKButton = 1" / "Mask = &h0000ffff". Malformed text gives an error
// message, never an exception.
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

// Integer (and Int64), UInt32, Boolean, Double, Single, Color, String by name,
// case-insensitively; an array of anything is Array; any other name is a
// class, an Object.
TypeKind KindOf(const TypeRef& type);
const char* KindName(TypeKind kind);  // "Integer", "UInt32", ... "Array"

}  // namespace testhost
