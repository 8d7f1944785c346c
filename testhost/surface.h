// The surface a module registered, read from the records the fake host was
// handed, and its presentation: aligned text for a terminal, and JSON with
// sorted keys. Records are read defensively: nil or out-of-module pointers and
// implausible counts become problems and are not followed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "declaration.h"
#include "record_view.h"

namespace testhost {

// A JSON value; objects keep their keys sorted.
class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : v_(b) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Json(T n) : v_(static_cast<int64_t>(n)) {}
  Json(double d) : v_(d) {}
  Json(const char* s) : v_(std::string(s)) {}
  Json(std::string s) : v_(std::move(s)) {}
  Json(Array a) : v_(std::move(a)) {}
  Json(Object o) : v_(std::move(o)) {}

  Json& operator[](const std::string& key);  // makes this an object
  void push(Json value);                      // makes this an array
  bool isNull() const { return std::holds_alternative<std::nullptr_t>(v_); }
  bool isObject() const { return std::holds_alternative<Object>(v_); }
  const Object& object() const { return std::get<Object>(v_); }  // must be an object
  const std::string& string() const { return std::get<std::string>(v_); }  // must be a string
  // indent < 0: one line.
  std::string dump(int indent = 2) const;

 private:
  bool isContainer() const;
  void write(std::string* out, int indent, int depth) const;
  static void WriteArray(const Array& a, std::string* out, int indent, int depth);
  static void WriteObject(const Object& o, std::string* out, int indent, int depth);
  std::variant<std::nullptr_t, bool, int64_t, double, std::string, Array, Object> v_;
};

std::string Hex(uint64_t v);         // "0x..." in lower case
std::string SignedHex(int64_t v);    // "+0x..." or "-0x..."

// Where the module lies, to tell its functions and data from anything else.
struct ModuleSpan {
  const void* base = nullptr;
  std::function<bool(const void*)> contains;  // empty: everything counts as inside
};

// One function field: "nil", "direct" (all ones) or "fn#K".
struct FunctionRef {
  std::string id;
  uint64_t address = 0;
  int64_t offset = 0;  // from the module base
  bool inside = false;
  bool callable() const { return id.rfind("fn#", 0) == 0; }
  std::string text() const;  // "fn#3 +0x1a40", "fn#4 outside", "nil", "direct"
};

struct FunctionInfo {
  std::string id;
  uint64_t address = 0;
  int64_t offset = 0;  // from the module base
  bool inside = false;
};

struct PropertyView {
  std::string name, type;
  std::optional<TypeRef> parsedType;
  uint32_t flags = 0;
  FunctionRef getter, setter;
  int64_t parameter = 0;
  int64_t attributeCount = 0;
  bool zeroWordsZero = true;
};

struct MethodView {
  std::string declaration;
  std::optional<Declaration> parsed;
  uint32_t flags = 0;
  FunctionRef function, setter;
  bool zeroWordsZero = true;
};

struct TextView {  // an event or a constant
  std::string declaration;
  bool zeroWordsZero = true;
};

struct ClassView {
  std::string name;
  std::optional<std::string> superclass;
  bool superclassRegistered = false;  // by this module, before or after this class
  uint32_t recordVersion = 0, zero4 = 0, flags = 0;
  uint64_t dataSize = 0, last = 0;
  FunctionRef constructor, destructor;
  bool zeroWordsZero = true;  // every field the layout gives as zero, zero4 included
  // Counts as registered: properties, methods, events, constants, shared
  // properties, shared methods.
  int64_t counts[6] = {};
  std::vector<PropertyView> properties, sharedProperties;
  std::vector<MethodView> methods, sharedMethods;
  std::vector<TextView> events, constants;
};

struct Surface {
  std::vector<ClassView> classes;
  std::vector<FunctionInfo> functions;  // in order of first appearance
  std::vector<std::string> problems;
};

// Reads the records in registration order. A nil record gives a problem.
Surface ReadSurface(const std::vector<const fakehost::RawClass*>& records,
                    const ModuleSpan& module);

// One call made by the exercise, and what it answered. `call` is getter,
// setter, method, methodSetter, sharedGetter, sharedSetter, sharedMethod, or
// constructorWithHandle: a "Constructor" method called again with word 0 of
// the instance data (the native handle) set to kHandleWord.
struct CallRecord {
  std::string cls, member, call;
  std::optional<std::string> declaration;
  std::string resultType = "none";  // Integer, Boolean, ..., or none
  uint64_t bits = 0;
  Json value;              // null for nil pointers and for none
  std::vector<Json> byref;  // by-reference arguments after the call
  Json raised;             // null, or {class, message, errorNumber}
  // Setters whose property has a getter: the getter's answer right after the
  // assignment, and whether the value was kept (null: cannot tell, because the
  // type is an object or array or the getter answered the assigned value before).
  std::optional<Json> readBack;
  Json kept;
};

struct References {
  bool balanced = true;
  int live = 0;
  int badReleases = 0;
  std::string report;
};

struct Report {
  std::string module;
  std::optional<double> hostVersion;
  std::optional<int32_t> reportedVersion;
  std::vector<std::string> startupLookups;
  Surface surface;
  std::optional<std::vector<CallRecord>> exercise;
  References references;
};

Json ToJson(const Report& report);
std::string ToText(const Report& report);

}  // namespace testhost
