/*
 * Implements the cursor's error report and its word and default-value readers. Reading a word
 * skips the spaces before it, and a refused word leaves the cursor in front of it, so callers can
 * try one keyword after another.
 */
#include "invoke/declaration_cursor.h"

namespace testhost::parsing {

bool Cursor::fail(const std::string& what) {
  // Later failures keep the first message, which names the column where parsing first went wrong.
  if (error_.empty())
    error_ = what + " at column " + std::to_string(pos_ + 1) + " in \"" + std::string(text_) + "\"";
  return false;
}

void Cursor::skipSpace() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
}

std::string_view Cursor::peekWord() {
  skipSpace();
  size_t end = pos_;
  if (end < text_.size() && IsIdentStart(text_[end]))
    while (end < text_.size() && IsIdentChar(text_[end])) ++end;
  return text_.substr(pos_, end - pos_);
}

bool Cursor::takeKeyword(std::string_view kw) {
  // Compares the whole word, so "as" does not match the start of "assigns".
  if (!SameName(peekWord(), kw)) return false;
  pos_ += kw.size();
  return true;
}

bool Cursor::identifier(std::string* out, const char* what) {
  std::string_view w = peekWord();
  // "as" is refused as a name, so that "(as integer)" reports a missing parameter name.
  if (w.empty() || SameName(w, "as")) return fail(std::string("expected ") + what);
  pos_ += w.size();
  *out = std::string(w);
  return true;
}

bool Cursor::defaultText(std::string* out) {
  skipSpace();
  size_t start = pos_;
  int depth = 0;
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    // A doubled quote needs no case of its own: in "a""b" the second quote closes the text and the
    // third opens it again on the next round.
    if (c == '"') {
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != '"') ++pos_;
      if (pos_ == text_.size()) return fail("unterminated text in a default value");
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' || c == ',') {
      // Only a mark outside parentheses ends the value: in "f(1, 2), b" the first comma is at
      // depth 1 and the second stops the loop, left for the caller to take.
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

}  // namespace testhost::parsing
