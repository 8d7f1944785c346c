// Parser of the host language's member declarations, as the records carry
// them: "name(byref a as single, b() as string = \"\") as integer", the
// getter form "Enabled as boolean", events and delegates of the same shape;
// constants, untyped ("NSOKButton = 1", "Mask = &h0000ffff") or typed
// ("kNumberOfBones as UInt32 = 206", "kName as String = \"x\"", "kPi as
// Double = 3.14", "kOn as Boolean = True", "kInk as Color = &c336699");
// enum fields ("Apple", "Pear = 12") and structure fields ("X as Int32",
// "Name as String * 20", "Cells(4) as UInt8"). A parameter may carry the words
// ByRef or ByVal, Optional, ParamArray and Assigns before its name (the first
// one also Extends, which makes the method an extension of its type), a default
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

#include "invoke/invoke.h"
#include "sdk/array_elements.h"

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
  bool extends = false;     // "Extends": the first parameter, the value an extension method acts on
  // A call may leave the parameter out: it is Optional or has a default.
  bool omissible() const { return optional || defaultText.has_value(); }
};

struct Declaration {
  std::string name;
  std::vector<Param> params;
  std::optional<TypeRef> result;  // none for a method without a result
};

// What a constant's value is, from its declared type or, untyped, its literal.
enum class ConstantKind { Integer, Double, String, Boolean, Color };

struct Constant {
  std::string name;
  std::optional<TypeRef> type;  // "as Type" when declared
  ConstantKind kind = ConstantKind::Integer;
  std::string valueText;  // as written, e.g. "&h0000ffff" or "\"a\"\"b\""
  int64_t value = 0;      // Integer, Boolean (0/1), Color; hex keeps its bit pattern
  double real = 0;        // Double
  std::string text;       // String, without quotes ("" is one quote)
};

struct EnumField {
  std::string name;
  std::optional<int64_t> value;  // "= N" when given
};

struct StructureField {
  std::string name;
  TypeRef type;
  int64_t count = 0;       // "Name(4) as T": 4 elements; 0 when not an array
  int64_t stringSize = 0;  // "as String * 20": 20; 0 when not given
};

std::optional<Declaration> ParseDeclaration(std::string_view text, std::string* error);
std::optional<Constant> ParseConstant(std::string_view text, std::string* error);
std::optional<EnumField> ParseEnumField(std::string_view text, std::string* error);
std::optional<StructureField> ParseStructureField(std::string_view text, std::string* error);
// An enum's declared type: empty (Integer) or an integer type; else an error.
bool CheckEnumType(std::string_view type, std::string* error);
const char* ConstantKindName(ConstantKind kind);  // "Integer", "Double", ...

// The C form of a call to a declared member, as the host makes it, after the
// leading arguments the member kind adds (the object, a property's
// parameter): one argument per parameter, and the result class. ByRef
// parameters, strings, objects and arrays travel as pointers (Word); 64-bit
// integer types as Int64 (two words on 32-bit targets); Single and Double in
// their own class; every other scalar (Boolean, UInt32, Color, narrower
// integers) as a host word.
ArgKind ArgKindOf(const Param& p);
ArgKind ArgKindOf(const TypeRef& type);  // a value of that type, not ByRef
ResultClass ResultClassOf(const std::optional<TypeRef>& result);
struct CallForm {
  std::vector<ArgKind> params;
  ResultClass result = ResultClass::None;
};
CallForm CallFormOf(const Declaration& d);

// How the host hands a parameter's value to the member.
enum class Passing : uint8_t {
  Value,       // the value itself, in its C form
  Reference,   // ByRef: a pointer to a cell that holds the value
  ParamArray,  // the rest of the arguments, as one array of the declared type: a pointer to it
};

// What the host passes for a parameter that a call leaves out.
enum class Omitted : uint8_t {
  Never,      // the parameter cannot be left out
  Bits,       // `omittedBits`: the default's literal, or the zero of the type for Optional
  Text,       // `omittedText`: the quoted text of a String's default
  NoLiteral,  // the default is no literal (a constant's name, an expression)
};

// What a call needs for one parameter before any value is chosen: the type
// of its value (a ParamArray's is an array of the declared type), how the
// value travels, and what a call that leaves the parameter out passes.
struct ArgPlan {
  std::string name;  // the parameter's ("value" for a setter's)
  TypeRef type;
  TypeKind kind = TypeKind::Object;  // KindOf(type)
  ArgKind argument = ArgKind::Word;  // the argument's C form, as CallFormOf gives it
  Passing passing = Passing::Value;
  fakehost::ArrayElement element = fakehost::ArrayElement::Other;  // arrays: a new one's code
  Omitted omitted = Omitted::Never;
  uint64_t omittedBits = 0;
  std::string omittedText;
};

// A call of a declared member, after the leading arguments the member kind
// adds: one plan per parameter, and the result, its type and how the host
// reads it. The caller supplies the values.
struct CallPlan {
  std::vector<ArgPlan> args;
  std::optional<TypeRef> result;
  ResultClass resultClass = ResultClass::None;
};
CallPlan PlanCall(const Declaration& d);
// A property's getter (no parameter, a result of the type) and setter (one
// value of the type, no result).
CallPlan PlanGetter(const TypeRef& type);
CallPlan PlanSetter(const TypeRef& type);
// The argument that carries a value of the plan's type, given as a 64-bit
// pattern (a Single's in the low 32 bits), in the value's own C form; a
// by-reference cell holds the same bits.
Arg ValueArg(const ArgPlan& a, uint64_t bits);

// By name, case-insensitively: Integer, UInteger, Int64, Int32, Int16, Int8,
// UInt64, UInt16, UInt8, Byte, Ptr, CString, WString and Currency are integers
// (of their width; CString and WString are pointers to characters), UInt32 and
// OSType are UInt32, Boolean, Double, Single, Color and String their own kinds; an
// array of anything is Array; any other name (Variant, Text, a class) is an
// Object.
TypeKind KindOf(const TypeRef& type);
// CString and WString: a pointer to characters, 8-bit or the system's wide
// ones (wchar_t), ending in a zero; None for every other type.
enum class TextPointer : uint8_t { None, Narrow, Wide };
TextPointer TextPointerOf(const TypeRef& type);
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
// The element type code of a new array of elements of the type named by
// `type` (its array mark aside): String, Variant, or Other for the rest.
fakehost::ArrayElement ArrayElementOf(const TypeRef& type);

// Names of the host language compare without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace testhost
