// The surface the module must register, written by hand from the class
// tables: seven classes in registration order, each member with its exact
// declaration and the behaviour kind of the function its record names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace conformance {

// What a function field of a record must hold. Every entry of one kind names
// one and the same function; an Own entry names a function of a class's own,
// told apart by `own`.
enum class Kind {
  Nil,  // no function: field 0
  Nothing,
  Zero,
  False,
  MinusOne,
  ZeroDouble,
  StringArray,
  VariantArray,
  Guard,
  ColorsInstance,  // stubZeroColorComponents, object then four references
  ColorsShared,    // stubZeroColorComponents, four references
  Direct,          // stored by the host: all ones
  Own,
};
inline constexpr int kKindCount = static_cast<int>(Kind::Own) + 1;
const char* KindName(Kind k);

struct Fn {
  Kind kind = Kind::Nil;
  const char* own = nullptr;  // name of the class's own function
};

struct ExpectedProperty {
  const char* name;
  const char* type;
  Fn getter;
  Fn setter;  // Nil: read-only
};

struct ExpectedMethod {
  const char* declaration;
  Fn function;
  Fn setter = {};
};

struct ExpectedClass {
  const char* name;
  const char* superName;  // nullptr: no superclass
  uint64_t dataSize;      // as registered
  Fn constructor = {};
  Fn destructor = {};
  std::span<const ExpectedProperty> properties = {};
  std::span<const ExpectedMethod> methods = {};  // full table; see hidesLastMethod
  std::span<const char* const> events = {};
  std::span<const char* const> constants = {};
  std::span<const ExpectedProperty> sharedProperties = {};
  std::span<const ExpectedMethod> sharedMethods = {};
  bool lastAllOnes;      // last word of the class record
  bool hidesLastMethod;  // the DesktopWindow overload, absent below 2021.03
};

// The seven classes in registration order.
std::span<const ExpectedClass> ExpectedClasses();
const ExpectedClass& ExpectedClassNamed(std::string_view name);

// Own functions with a behaviour of their own that the tests exercise by name.
// The registration order with the method counts each class registers: for
// hosts from 2021.03 on, and for older hosts.
struct MethodCounts {
  const char* name;
  int64_t full, older;
};
inline constexpr MethodCounts kMethodCounts[] = {
    {"NSSavePanelQVX", 13, 12}, {"NSOpenPanelQVX", 12, 11}, {"NSColorPanelQVX", 10, 10},
    {"NSFontPanelQVX", 8, 8},   {"NSFontManagerQVX", 31, 31}, {"NSAlertQVX", 11, 10},
    {"NSSavePanelObserverQVX", 0, 0},
};

namespace own {
inline constexpr const char* kAccessoryGet = "NSSavePanelQVX.accessoryView getter";
inline constexpr const char* kAccessorySet = "NSSavePanelQVX.accessoryView setter";
inline constexpr const char* kEnabledGet = "NSSavePanelObserverQVX.Enabled getter";
inline constexpr const char* kEnabledSet = "NSSavePanelObserverQVX.Enabled setter";
inline constexpr const char* kFontPanelDestructor = "NSFontPanelQVX.Destructor";
inline constexpr const char* kColorConstructor = "NSColorPanelQVX constructor";
inline constexpr const char* kColorDestructor = "NSColorPanelQVX destructor";
inline constexpr const char* kColorGuard = "NSColorPanelQVX.Constructor";
inline constexpr const char* kColorSetColor = "NSColorPanelQVX.SetColor";
inline constexpr const char* kColorValueSet = "NSColorPanelQVX.ColorValue setter";
}  // namespace own

}  // namespace conformance
