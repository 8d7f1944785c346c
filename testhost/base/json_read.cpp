/*
 * Turns JSON text into a Json value by recursive descent, with at_ as the one cursor, which only
 * moves forward. ParseJson() builds a Parser and calls document(), which reads one value, skips
 * trailing blanks and demands the end of the text. value() picks a reader by the first character,
 * and object() and array() call back into it one level deeper. The first failure is kept in error_
 * and travels up as an empty optional.
 */
#include "base/json_read.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/double_chars.h"

namespace testhost {
namespace {

// Holds a view, not a copy, so the text must outlive the parser. at_ never passes s_.size(), which
// the subtraction in hex4() and the substr in word() rely on.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // The offset reported is where the cursor stands once blanks are skipped: for [1 2] it is 3, the
  // place of the 2, where ',' or ']' was due. *error is written on failure only.
  std::optional<Json> document(std::string* error) {
    std::optional<Json> v = value(0);
    space();
    if (v && at_ != s_.size()) fail("text after the value");
    if (!error_.empty()) {
      *error = error_ + " at offset " + std::to_string(at_);
      return std::nullopt;
    }
    return v;
  }

 private:
  // Nested containers cost stack frames, so this bounds the recursion that input can cause. The
  // outermost value has depth 0; a value inside 201 containers is refused.
  static constexpr int kMaxDepth = 200;

  void fail(const char* why) {
    if (error_.empty()) error_ = why;
  }
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' ||
                               s_[at_] == '\t'))
      ++at_;
  }
  bool take(char c) {
    space();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Does not look at what follows the word: in truex the word is taken and the x is then refused
  // by whoever reads next.
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  std::optional<Json> value(int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply"), std::nullopt;
    space();
    if (at_ == s_.size()) return fail("unexpected end"), std::nullopt;
    const char c = s_[at_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      std::optional<std::string> t = string();
      if (!t) return std::nullopt;
      return Json(std::move(*t));
    }
    if (word("null")) return Json();
    if (word("true")) return Json(true);
    if (word("false")) return Json(false);
    return number();
  }

  std::optional<Json> object(int depth) {
    ++at_;
    Json::Object o;
    if (take('}')) return Json(std::move(o));
    // After a comma the loop demands another key, so a trailing comma as in {"a":1,} is refused.
    do {
      space();
      if (at_ == s_.size() || s_[at_] != '"') return fail("a key expected"), std::nullopt;
      std::optional<std::string> key = string();
      if (!key) return std::nullopt;
      if (!take(':')) return fail("':' expected"), std::nullopt;
      std::optional<Json> v = value(depth + 1);
      if (!v) return std::nullopt;
      o[*key] = std::move(*v);
    } while (take(','));
    if (!take('}')) return fail("',' or '}' expected"), std::nullopt;
    return Json(std::move(o));
  }

  std::optional<Json> array(int depth) {
    ++at_;
    Json::Array a;
    if (take(']')) return Json(std::move(a));
    do {
      std::optional<Json> v = value(depth + 1);
      if (!v) return std::nullopt;
      a.push_back(std::move(*v));
    } while (take(','));
    if (!take(']')) return fail("',' or ']' expected"), std::nullopt;
    return Json(std::move(a));
  }

  // Chooses the length by the size of cp and puts six bits in each continuation byte: 0xE9 becomes
  // 0xC3 0xA9, from 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29.
  static void Utf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::optional<uint32_t> hex4() {
    if (s_.size() - at_ < 4) return std::nullopt;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s_.data() + at_, s_.data() + at_ + 4, v, 16);
    // from_chars stops at the first character that is no hex digit, so the end is checked as well:
    // 12G4 would otherwise pass as 0x12.
    if (ec != std::errc() || end != s_.data() + at_ + 4) return std::nullopt;
    at_ += 4;
    return v;
  }

  // Entered with the cursor on the opening quote; on success it is left just past the closing one.
  std::optional<std::string> string() {
    ++at_;
    std::string out;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string"), std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ == s_.size()) break;
      c = s_[at_++];
      switch (c) {
        case '"': case '\\': case '/': out += c; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::optional<uint32_t> cp = hex4();
          if (!cp) return fail("bad \\u escape"), std::nullopt;
          // A high surrogate followed by another escape is joined with it: for D83D and DE00,
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second must lie in 0xDC00 to 0xDFFF.
          if (*cp >= 0xD800 && *cp < 0xDC00 && word("\\u")) {
            std::optional<uint32_t> low = hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return fail("bad surrogate pair"), std::nullopt;
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          Utf8(*cp, &out);
          break;
        }
        default: return fail("bad escape"), std::nullopt;
      }
    }
    if (at_ == s_.size()) return fail("unterminated string"), std::nullopt;
    ++at_;
    return out;
  }

  // A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. An
  // integer that fits 64 bits is kept exact; a Double too small for its
  // exponent is 0, one too large is refused.
  std::optional<Json> number() {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    // A leading 0 ends the integer part, so 01 yields 0 and the 1 is refused by the caller as
    // stray text.
    if (at_ < s_.size() && s_[at_] == '0') ++at_;
    else if (!digits()) return fail("not a JSON value"), std::nullopt;
    bool integral = true;
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      integral = false;
      if (!digits()) return fail("a digit expected after '.'"), std::nullopt;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      integral = false;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return fail("a digit expected in the exponent"), std::nullopt;
    }
    const std::string_view text = s_.substr(start, at_ - start);
    // An integer beyond int64_t, such as 9223372036854775808, falls through to the Double path
    // below.
    if (integral) {
      int64_t n = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec == std::errc() && end == text.data() + text.size()) return Json(n);
    }
    // Out of range for from_chars: strtod tells underflow (a finite
    // result) from overflow.
    double d = 0;
    if (!DoubleFromChars(text, &d)) d = std::strtod(std::string(text).c_str(), nullptr);
    if (!std::isfinite(d)) return fail("a number too large for a Double"), std::nullopt;
    return Json(d);
  }

  std::string_view s_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

std::optional<Json> ParseJson(std::string_view text, std::string* error) {
  std::string ignored;
  return Parser(text).document(error ? error : &ignored);
}

}  // namespace testhost
