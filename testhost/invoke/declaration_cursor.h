// What the parsers of declarations share: a cursor over one text, which reads
// its spaces, marks and words and keeps the first error, and the grammar of
// a member declaration's parts (types, parameters), read at a cursor.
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
  // Sets the error, naming the column and the whole text; answers false.
  bool fail(const std::string& what);

  void skipSpace();
  bool peek(char c) { skipSpace(); return pos_ < text_.size() && text_[pos_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  // `c` right here, with no space before it.
  bool takeAdjacent(char c) {
    if (pos_ == text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool expect(char c) { return take(c) || fail(std::string("expected '") + c + "'"); }

  // The next identifier, without consuming it.
  std::string_view peekWord();
  bool takeKeyword(std::string_view kw);
  bool identifier(std::string* out, const char* what);
  // A default value: everything up to the ',' or ')' that ends the parameter,
  // with quoted texts ("" inside them is one quote) and nested parentheses.
  bool defaultText(std::string* out);

  size_t pos() const { return pos_; }
  void rewind(size_t to) { pos_ = to; }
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

// A type name, dotted names allowed ("Core.Text.Date"), then an optional "()".
bool ReadType(Cursor& c, TypeRef* out);
// The rest of "()" or "(,)" after its opening parenthesis.
bool ReadArrayMark(Cursor& c);
// The parameters after a declaration's "(", up to its ")".
bool ReadParams(Cursor& c, std::vector<Param>* out);
// A count in decimal digits, above zero: a structure field's elements or size.
bool ReadCount(Cursor& c, int64_t* out, const char* what);

}  // namespace testhost::parsing
