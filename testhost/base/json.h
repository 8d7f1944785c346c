// A JSON value with sorted object keys, and the hex forms the reports use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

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
  // For reading a parsed report back (json_read.h).
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isInteger() const { return std::holds_alternative<int64_t>(v_); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isArray() const { return std::holds_alternative<Array>(v_); }
  const Array& array() const { return std::get<Array>(v_); }  // must be an array
  bool boolean() const { return std::get<bool>(v_); }          // must be a boolean
  int64_t integer() const { return std::get<int64_t>(v_); }    // must be an integer
  // A member of an object, or null when absent or not an object.
  const Json& at(const std::string& key) const;
  bool operator==(const Json& other) const;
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

}  // namespace testhost
