/*
 * Parses one declaration or constant by recursive descent over a Cursor, without exceptions for
 * malformed text. Each parsing step skips blanks, consumes what it recognises and returns false on
 * failure, having stored a message with the column. The callers hand that false straight up to
 * ParseDeclaration or ParseConstant, which copy the message out through Failed. KindOf and
 * KindName then map a parsed type to its kind and the kind to its text.
 */
#include "declaration.h"

#include <cctype>
#include <charconv>

namespace testhost {
namespace {

// The cast matters: the <cctype> functions are undefined for a negative char, which a byte above
// 127 is where char is signed.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A cursor over one declaration; the first error wins and stops the parse.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool atEnd() { skipSpace(); return pos_ == text_.size(); }

  // Returns false so that a caller can write `return fail(...)`. Later calls keep the first
  // message, which is the one nearest the cause. The column counts from 1 at the cursor's place.
  bool fail(const std::string& what) {
    if (error_.empty())
      error_ = what + " at column " + std::to_string(pos_ + 1) + " in \"" +
               std::string(text_) + "\"";
    return false;
  }

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  bool peek(char c) { skipSpace(); return pos_ < text_.size() && text_[pos_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  bool expect(char c) { return take(c) || fail(std::string("expected '") + c + "'"); }

  // The next identifier, without consuming it.
  std::string_view peekWord() {
    // The blanks are consumed even though the word is not, so pos_ stands at the word's first
    // character for takeKeyword, identifier and the column in a message. The result is empty when
    // no identifier starts there.
    skipSpace();
    size_t end = pos_;
    if (end < text_.size() && IsIdentStart(text_[end]))
      while (end < text_.size() && IsIdentChar(text_[end])) ++end;
    return text_.substr(pos_, end - pos_);
  }
  bool takeKeyword(std::string_view kw) {
    // The whole word is compared, so "asset" is not taken for "as" with "set" left over.
    if (!SameWord(peekWord(), kw)) return false;
    pos_ += kw.size();
    return true;
  }

  bool identifier(std::string* out, const char* what) {
    std::string_view w = peekWord();
    // "as" is refused as a name so that a missing name is reported where it is missing: "a(as
    // integer)" gives "expected a parameter name at column 3".
    if (w.empty() || SameWord(w, "as")) return fail(std::string("expected ") + what);
    pos_ += w.size();
    *out = std::string(w);
    return true;
  }

  // A type name, dotted names allowed ("Core.Text.Date"), then an optional "()".
  bool type(TypeRef* out) {
    if (!identifier(&out->name, "a type name")) return false;
    // No blanks are skipped before the dot, so it must follow the name directly.
    while (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      std::string part;
      if (!identifier(&part, "a type name after '.'")) return false;
      out->name += "." + part;
    }
    if (take('(')) {
      if (!expect(')')) return false;
      out->isArray = true;
    }
    return true;
  }

  // A default value: everything up to the ',' or ')' that ends the parameter,
  // with quoted texts ("" inside them is one quote) and nested parentheses.
  bool defaultText(std::string* out) {
    skipSpace();
    size_t start = pos_;
    int depth = 0;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // A doubled quote needs no case of its own: the first ends one text and the second opens
      // another, so the scan stays inside quotes. In "a"",b" the comma is therefore not taken for
      // the end of the parameter.
      if (c == '"') {
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"') ++pos_;
        if (pos_ == text_.size()) return fail("unterminated text in a default value");
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' || c == ',') {
        // Only a ',' or ')' outside nested parentheses ends the value, and it is left for params()
        // to take. In "RGB(1, 2), b as string" the first comma is at depth 1 and is passed over;
        // the second, at depth 0, ends the value.
        if (depth == 0) break;
        if (c == ')') --depth;
      }
      ++pos_;
    }
    size_t end = pos_;
    while (end > start && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    if (end == start) return fail("expected a default value");
    *out = std::string(text_.substr(start, end - start));
    return true;
  }

  bool param(Param* out) {
    // ByVal is consumed and leaves no trace, as byref is false already.
    if (takeKeyword("byref")) out->byref = true;
    else takeKeyword("byval");
    if (!identifier(&out->name, "a parameter name")) return false;
    bool arrayName = false;
    if (take('(')) {
      if (!expect(')')) return false;
      arrayName = true;
    }
    if (!takeKeyword("as")) return fail("expected 'as'");
    if (!type(&out->type)) return false;
    // "b() as string" and "b as string()" mean the same and give the same Param; writing both is
    // an error.
    if (arrayName) {
      if (out->type.isArray) return fail("array marked twice");
      out->type.isArray = true;
    }
    if (take('=')) {
      std::string text;
      if (!defaultText(&text)) return false;
      out->defaultText = text;
    }
    return true;
  }

  // The opening '(' has been taken by the caller. "()" gives an empty list, and a comma must be
  // followed by another parameter, so "(a as integer,)" fails on the missing name.
  bool params(std::vector<Param>* out) {
    if (take(')')) return true;
    do {
      Param p;
      if (!param(&p)) return false;
      out->push_back(std::move(p));
    } while (take(','));
    return expect(')');
  }

  size_t pos() const { return pos_; }
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  // A view, not a copy: the text must outlive the cursor.
  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

bool ParseInteger(std::string_view text, int64_t* value) {
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'h' || text[1] == 'H')) {
    std::string_view digits = text.substr(2);
    // Sixteen digits fill 64 bits. They are read as unsigned and then cast, so &hFFFFFFFFFFFFFFFF
    // becomes -1 with its bits kept.
    if (digits.size() > 16) return false;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    *value = static_cast<int64_t>(v);
    return true;
  }
  if (text.empty() || text[0] == '+') return false;
  // Text such as "12x" returns false but has already written 12, so *value counts only when the
  // result is true.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

template <class T>
std::optional<T> Failed(const Cursor& c, std::string* error) {
  // `error` may be null when the caller does not want the message.
  if (error) *error = c.error();
  return std::nullopt;
}

}  // namespace

std::optional<Declaration> ParseDeclaration(std::string_view text, std::string* error) {
  Cursor c(text);
  Declaration d;
  if (!c.identifier(&d.name, "a member name")) return Failed<Declaration>(c, error);
  // Without a '(' the parameter list stays empty, which is how the getter form "Enabled as
  // boolean" parses.
  if (c.take('(') && !c.params(&d.params)) return Failed<Declaration>(c, error);
  if (c.takeKeyword("as")) {
    TypeRef t;
    if (!c.type(&t)) return Failed<Declaration>(c, error);
    d.result = t;
  }
  if (!c.atEnd()) {
    c.fail("unexpected text");
    return Failed<Declaration>(c, error);
  }
  return d;
}

std::optional<Constant> ParseConstant(std::string_view text, std::string* error) {
  Cursor c(text);
  Constant k;
  if (!c.identifier(&k.name, "a constant name") || !c.expect('='))
    return Failed<Constant>(c, error);
  c.skipSpace();
  // The cursor stays at the start of the value, so a failure names the column where the value
  // begins.
  std::string_view rest = c.rest();
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  if (!ParseInteger(rest, &k.value)) {
    c.fail("expected a decimal or &h value");
    return Failed<Constant>(c, error);
  }
  k.valueText = std::string(rest);
  return k;
}

TypeKind KindOf(const TypeRef& type) {
  // Tested before the name: an array of Integer is an Array, not an Integer.
  if (type.isArray) return TypeKind::Array;
  struct Row { const char* name; TypeKind kind; };
  static constexpr Row kRows[] = {
      {"Integer", TypeKind::Integer}, {"Int64", TypeKind::Integer},
      {"UInt32", TypeKind::UInt32},   {"Boolean", TypeKind::Boolean},
      {"Double", TypeKind::Double},   {"Single", TypeKind::Single},
      {"Color", TypeKind::Color},     {"String", TypeKind::String},
  };
  for (const Row& r : kRows)
    if (SameWord(type.name, r.name)) return r.kind;
  return TypeKind::Object;
}

const char* KindName(TypeKind kind) {
  // Indexed by the enum's value, so the order must follow TypeKind's; a kind added there needs its
  // name at the same place here.
  static constexpr const char* kNames[] = {"Integer", "UInt32", "Boolean", "Double", "Single",
                                           "Color",   "String", "Object",  "Array"};
  return kNames[static_cast<int>(kind)];
}

}  // namespace testhost
