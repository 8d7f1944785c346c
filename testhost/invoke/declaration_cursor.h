// What the parsers of declarations share: a cursor over one text, which
// reads its words, marks and parameters, and keeps the first error.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoke/declaration.h"

namespace testhost::parsing {

inline bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A cursor over one declaration; the first error wins and stops the parse.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool atEnd() { skipSpace(); return pos_ == text_.size(); }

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
    skipSpace();
    size_t end = pos_;
    if (end < text_.size() && IsIdentStart(text_[end]))
      while (end < text_.size() && IsIdentChar(text_[end])) ++end;
    return text_.substr(pos_, end - pos_);
  }
  bool takeKeyword(std::string_view kw) {
    if (!SameName(peekWord(), kw)) return false;
    pos_ += kw.size();
    return true;
  }

  bool identifier(std::string* out, const char* what) {
    std::string_view w = peekWord();
    if (w.empty() || SameName(w, "as")) return fail(std::string("expected ") + what);
    pos_ += w.size();
    *out = std::string(w);
    return true;
  }

  // A type name, dotted names allowed ("Core.Text.Date"), then an optional "()".
  bool type(TypeRef* out) {
    if (!identifier(&out->name, "a type name")) return false;
    while (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      std::string part;
      if (!identifier(&part, "a type name after '.'")) return false;
      out->name += "." + part;
    }
    if (take('(')) {
      if (!arrayMark()) return false;
      out->isArray = true;
    }
    return true;
  }

  // The rest of "()" or "(,)" after its opening parenthesis.
  bool arrayMark() {
    while (take(',')) {
    }
    return expect(')');
  }

  // A default value: everything up to the ',' or ')' that ends the parameter,
  // with quoted texts ("" inside them is one quote) and nested parentheses.
  bool defaultText(std::string* out) {
    skipSpace();
    size_t start = pos_;
    int depth = 0;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"') ++pos_;
        if (pos_ == text_.size()) return fail("unterminated text in a default value");
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' || c == ',') {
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

  // The words before a parameter's name, each at most once, in any order;
  // ByRef and ByVal exclude each other.
  bool modifiers(Param* out) {
    bool byval = false;
    for (;;) {
      skipSpace();
      const size_t at = pos_;
      bool* flag = nullptr;
      if (takeKeyword("byref")) flag = &out->byref;
      else if (takeKeyword("byval")) flag = &byval;
      else if (takeKeyword("optional")) flag = &out->optional;
      else if (takeKeyword("paramarray")) flag = &out->paramArray;
      else if (takeKeyword("assigns")) flag = &out->assigns;
      else break;
      const bool contradicts = (flag == &byval && out->byref) || (flag == &out->byref && byval);
      if (*flag || contradicts) {
        pos_ = at;
        return fail("'" + std::string(peekWord()) + "' repeated or contradicted");
      }
      *flag = true;
    }
    return true;
  }

  bool param(Param* out) {
    if (!modifiers(out)) return false;
    skipSpace();
    const size_t nameAt = pos_;
    if (!identifier(&out->name, "a parameter name")) return false;
    bool arrayName = false;
    if (take('(')) {
      if (!arrayMark()) return false;
      arrayName = true;
    }
    if (!takeKeyword("as")) {
      // Two words where a name and "as" belong: the first is a word the
      // parser does not know.
      if (!arrayName && !peekWord().empty()) {
        const std::string word = out->name;
        pos_ = nameAt;
        return fail("unknown word '" + word + "'");
      }
      return fail("expected 'as'");
    }
    if (!type(&out->type)) return false;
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
  void skip(size_t n) { pos_ += n; }
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

template <class T>
std::optional<T> Failed(const Cursor& c, std::string* error) {
  if (error) *error = c.error();
  return std::nullopt;
}

}  // namespace testhost::parsing
