/*
 * Turns the literal texts of declarations into values. Each parser in `parsing` takes one whole
 * text, answers whether it has that parser's form and writes the value through a pointer, which is
 * to be used only after a true answer. DefaultBits and DefaultString start from a parameter's
 * default text instead: the first picks the form by the parameter's kind and answers a 64-bit
 * pattern, the second unquotes a text. Both answer nothing alike for a missing default and for one
 * they cannot read.
 */
#include "invoke/literals.h"

#include <bit>
#include <cctype>
#include <charconv>

#include "base/double_chars.h"
#include "invoke/declaration_cursor.h"

namespace testhost {
namespace parsing {

// Decimal with an optional '-', or &h.
bool ParseInteger(std::string_view text, int64_t* value) {
  // The digits are read as unsigned and then reinterpreted, so &hFFFFFFFFFFFFFFFF gives -1.
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'h' || text[1] == 'H')) {
    std::string_view digits = text.substr(2);
    if (digits.size() > 16) return false;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    *value = static_cast<int64_t>(v);
    return true;
  }
  if (text.empty() || text[0] == '+') return false;
  // from_chars stops at the first character that does not fit, so the test of `end` is what
  // refuses "12x", by then with 12 already in *value.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}


// The letter after '&', in either case, picks the base: &o17 gives 15 and &b101 gives 5. Leading
// zeros may make the text any length, unlike in ParseInteger; only a value over 64 bits is out of
// range.
bool ParseRadix(std::string_view text, int64_t* value) {
  if (text.size() < 3 || text[0] != '&') return false;
  const char r = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
  const int base = r == 'h' ? 16 : r == 'o' ? 8 : r == 'b' ? 2 : 0;
  if (!base) return false;
  std::string_view digits = text.substr(2);
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  *value = static_cast<int64_t>(v);
  return true;
}

// Decimal with an optional '-', or &h, &o, &b.
bool ParseIntegerLiteral(std::string_view text, int64_t* value) {
  if (ParseRadix(text, value)) return true;
  if (text.empty() || text[0] == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A floating literal: digits with a point or an exponent.
bool ParseReal(std::string_view text, double* value) {
  if (text.empty() || text[0] == '+') return false;
  // Without this test a plain "12" would count as a floating literal too.
  if (text.find_first_of(".eE") == std::string_view::npos) return false;
  return DoubleFromChars(text, value);
}

// Takes exactly 6 or 8 hex digits after &c, so &cFF0000 gives 16711680 and &cFFF is refused.
bool ParseColorLiteral(std::string_view text, int64_t* value) {
  if (text.size() < 3 || text[0] != '&' || (text[1] != 'c' && text[1] != 'C')) return false;
  std::string_view digits = text.substr(2);
  if (digits.size() != 6 && digits.size() != 8) return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  *value = static_cast<int64_t>(v);
  return true;
}

// A quoted text ("" inside is one quote) that spans all of `text`.
bool ParseQuoted(std::string_view text, std::string* out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  out->clear();
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '"') {
      // The quote must be the first of a pair, and its partner must not be the closing quote:
      // "a""b" gives a"b, while three quotes alone are refused.
      if (i + 2 == text.size() || text[i + 1] != '"') return false;
      ++i;
    }
    *out += text[i];
  }
  return true;
}

// Whether an integer literal's value fits a type of that form; hex, octal and
// binary literals may give the bit pattern of a negative value of the width.
bool Fits(int64_t v, IntegerForm f, bool radix) {
  // Leaves early because the shift below cannot form the span of a 64-bit type in an int64_t.
  if (f.bits >= 64) return true;
  const int64_t span = int64_t{1} << f.bits;
  // For 8 signed bits the span is 256: decimal takes -128 to 127, but &hFF (255) passes as the
  // pattern of -1.
  if (radix) return v >= 0 && v < span;
  return f.isSigned ? v >= -(span / 2) && v < span / 2 : v >= 0 && v < span;
}

}  // namespace parsing

using namespace parsing;

std::optional<uint64_t> DefaultBits(const Param& p) {
  if (!p.defaultText) return std::nullopt;
  std::string_view t = *p.defaultText;
  const TypeKind k = KindOf(p.type);
  // Tested before the kind, so nil is 0 for a parameter of any type, and the one default that
  // objects, strings and arrays can have here.
  if (SameName(t, "nil")) return 0;
  if (k == TypeKind::Boolean) {
    if (SameName(t, "true")) return 1;
    if (SameName(t, "false")) return 0;
    return std::nullopt;
  }
  // Looser than ParseColorLiteral: any 1 to 8 digits will do.
  if (k == TypeKind::Color && t.size() > 2 && t[0] == '&' && (t[1] == 'c' || t[1] == 'C')) {
    uint64_t v = 0;
    std::string_view digits = t.substr(2);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.size() > 8)
      return std::nullopt;
    return v;
  }
  bool negative = !t.empty() && t[0] == '-';
  std::string_view body = negative ? t.substr(1) : t;
  int64_t n = 0;
  if (k == TypeKind::Double || k == TypeKind::Single) {
    double d = 0;
    // Gets `t`, not `body`, so the sign stays with the number.
    if (!testhost::DoubleFromChars(t, &d)) return std::nullopt;
    if (k == TypeKind::Double) return std::bit_cast<uint64_t>(d);
    // A Single fills only the low 32 bits: 1.0 gives 0x3F800000.
    return std::bit_cast<uint32_t>(static_cast<float>(d));
  }
  if (k != TypeKind::Integer && k != TypeKind::UInt32 && k != TypeKind::Color) return std::nullopt;
  // ParseInteger knows no &o or &b, so they are read here, after the sign is off: -&o17 gives -15.
  if (body.size() > 2 && body[0] == '&' && (body[1] == 'o' || body[1] == 'O' || body[1] == 'b' ||
                                            body[1] == 'B')) {
    const int base = (body[1] == 'o' || body[1] == 'O') ? 8 : 2;
    uint64_t v = 0;
    std::string_view digits = body.substr(2);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    n = static_cast<int64_t>(v);
  } else if (!ParseInteger(body, &n)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(negative ? -n : n);
}

// Unquotes as ParseQuoted does, without looking at the parameter's type. A default of "" answers
// an empty string, which differs from no answer.
std::optional<std::string> DefaultString(const Param& p) {
  if (!p.defaultText) return std::nullopt;
  const std::string& t = *p.defaultText;
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] == '"') {
      if (t[i + 1] != '"' || i + 2 == t.size()) return std::nullopt;  // a lone quote inside
      ++i;
    }
    out += t[i];
  }
  return out;
}

}  // namespace testhost
