/*
 * Builds, compares and prints JSON values held in one variant. operator[] and push turn the value
 * into an object or array when needed, while at() only reads. dump starts write at depth 0; write
 * prints scalars and passes containers to WriteArray and WriteObject, which call it again one
 * level deeper. A negative indent puts everything on one line.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace testhost {

// A value that is not an object is discarded and replaced by an empty one before the lookup.
Json& Json::operator[](const std::string& key) {
  if (!std::holds_alternative<Object>(v_)) v_ = Object{};
  return std::get<Object>(v_)[key];
}

void Json::push(Json value) {
  if (!std::holds_alternative<Array>(v_)) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(value));
}

// A missing key and a non-object both yield the same static value, so the reference outlives the
// call and lookups can be chained.
const Json& Json::at(const std::string& key) const {
  static const Json kNull;
  if (!isObject()) return kNull;
  auto it = object().find(key);
  return it == object().end() ? kNull : it->second;
}

// Numbers compare by value: 512 and 512.0 are the same number.
bool Json::operator==(const Json& other) const {
  // Looks for an integer on one side and a double on the other, in either order; other pairs fall
  // through to the plain comparison.
  const int64_t* i = std::get_if<int64_t>(&v_);
  const double* d = std::get_if<double>(&other.v_);
  if (!i || !d) {
    i = std::get_if<int64_t>(&other.v_);
    d = std::get_if<double>(&v_);
  }
  // The range is tested before the cast, since converting a double outside int64_t is undefined.
  // 2^63 itself is already one too large. 512.5 and NaN fail the first test.
  if (i && d) return *d == std::trunc(*d) && *d >= -0x1p63 && *d < 0x1p63 && static_cast<int64_t>(*d) == *i;
  return v_ == other.v_;
}

namespace {

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // n is the number of continuation bytes the lead byte announces: 0xE2 >> 4 is 14, so two must
    // follow.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + n >= s.size()) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

// Texts that are not UTF-8 show each high byte as the code point of that value.
void WriteString(std::string* out, const std::string& s) {
  const bool utf8 = ValidUtf8(s);
  *out += '"';
  for (unsigned char c : s) {
    char buf[8];
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      *out += buf;
    } else {
      *out += static_cast<char>(c);
    }
  }
  *out += '"';
}

// JSON has no literal for NaN or the infinities, so they are written as strings.
void WriteDouble(std::string* out, double d) {
  if (std::isnan(d)) return WriteString(out, "nan");
  if (std::isinf(d)) return WriteString(out, d < 0 ? "-inf" : "inf");
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out->append(buf, r.ptr);
  // Keeps a double recognisable as one: 512 becomes 512.0, while 1e+22 stays as it is.
  if (std::string_view(buf, r.ptr).find_first_of(".e") == std::string_view::npos) *out += ".0";
}

}  // namespace

namespace {

void NewLine(std::string* out, int indent, int depth) {
  if (indent < 0) return;
  *out += '\n';
  out->append(static_cast<size_t>(indent * depth), ' ');
}

}  // namespace

// Empty containers count too, so an array holding [] is spread over several lines when indented.
bool Json::isContainer() const {
  return std::holds_alternative<Array>(v_) || std::holds_alternative<Object>(v_);
}

void Json::write(std::string* out, int indent, int depth) const {
  if (isNull()) *out += "null";
  else if (auto* b = std::get_if<bool>(&v_)) *out += *b ? "true" : "false";
  else if (auto* n = std::get_if<int64_t>(&v_)) *out += std::to_string(*n);
  else if (auto* d = std::get_if<double>(&v_)) WriteDouble(out, *d);
  else if (auto* s = std::get_if<std::string>(&v_)) WriteString(out, *s);
  else if (auto* a = std::get_if<Array>(&v_)) WriteArray(*a, out, indent, depth);
  else WriteObject(std::get<Object>(v_), out, indent, depth);
}

// Arrays of scalars stay on one line.
void Json::WriteArray(const Array& a, std::string* out, int indent, int depth) {
  bool flat = indent < 0;
  if (!flat) {
    flat = true;
    for (const Json& e : a) flat = flat && !e.isContainer();
  }
  *out += '[';
  for (size_t i = 0; i < a.size(); ++i) {
    *out += i == 0 ? "" : flat ? ", " : ",";
    if (!flat) NewLine(out, indent, depth + 1);
    // A flat array passes -1 down, so nothing inside it can break the line.
    a[i].write(out, flat ? -1 : indent, depth + 1);
  }
  if (!flat && !a.empty()) NewLine(out, indent, depth);
  *out += ']';
}

void Json::WriteObject(const Object& o, std::string* out, int indent, int depth) {
  *out += '{';
  bool first = true;
  for (const auto& [k, v] : o) {
    *out += first ? "" : indent < 0 ? ", " : ",";
    first = false;
    NewLine(out, indent, depth + 1);
    WriteString(out, k);
    *out += ": ";
    v.write(out, indent, depth + 1);
  }
  // An empty object skips the line break and stays {}.
  if (!o.empty()) NewLine(out, indent, depth);
  *out += '}';
}

std::string Json::dump(int indent) const {
  std::string out;
  write(&out, indent, 0);
  return out;
}

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string SignedHex(int64_t v) {
  // Negating as unsigned avoids overflow: the smallest int64_t gives -0x8000000000000000. Zero
  // gives +0x0.
  return v < 0 ? "-" + Hex(0 - static_cast<uint64_t>(v)) : "+" + Hex(static_cast<uint64_t>(v));
}

}  // namespace testhost
