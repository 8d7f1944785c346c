// The parts of a declaration: types, the words before a parameter's name,
// parameters with their defaults, the parameter list, and the counts of a
// structure field.
#include "invoke/declaration_cursor.h"

#include <cctype>
#include <charconv>

namespace testhost::parsing {

bool ReadType(Cursor& c, TypeRef* out) {
  if (!c.identifier(&out->name, "a type name")) return false;
  while (c.takeAdjacent('.')) {
    std::string part;
    if (!c.identifier(&part, "a type name after '.'")) return false;
    out->name += "." + part;
  }
  if (c.take('(')) {
    if (!ReadArrayMark(c)) return false;
    out->isArray = true;
  }
  return true;
}

bool ReadArrayMark(Cursor& c) {
  while (c.take(',')) {
  }
  return c.expect(')');
}

namespace {

// The words before a parameter's name, each at most once, in any order;
// ByRef and ByVal exclude each other.
bool ReadModifiers(Cursor& c, Param* out) {
  bool byval = false;
  for (;;) {
    c.skipSpace();
    const size_t at = c.pos();
    bool* flag = nullptr;
    if (c.takeKeyword("byref")) flag = &out->byref;
    else if (c.takeKeyword("byval")) flag = &byval;
    else if (c.takeKeyword("optional")) flag = &out->optional;
    else if (c.takeKeyword("paramarray")) flag = &out->paramArray;
    else if (c.takeKeyword("assigns")) flag = &out->assigns;
    else if (c.takeKeyword("extends")) flag = &out->extends;
    else break;
    const bool contradicts = (flag == &byval && out->byref) || (flag == &out->byref && byval);
    if (*flag || contradicts) {
      c.rewind(at);
      return c.fail("'" + std::string(c.peekWord()) + "' repeated or contradicted");
    }
    *flag = true;
  }
  return true;
}

bool ReadParam(Cursor& c, Param* out) {
  if (!ReadModifiers(c, out)) return false;
  c.skipSpace();
  const size_t nameAt = c.pos();
  if (!c.identifier(&out->name, "a parameter name")) return false;
  bool arrayName = false;
  if (c.take('(')) {
    if (!ReadArrayMark(c)) return false;
    arrayName = true;
  }
  if (!c.takeKeyword("as")) {
    // Two words where a name and "as" belong: the first is a word the
    // parser does not know.
    if (!arrayName && !c.peekWord().empty()) {
      const std::string word = out->name;
      c.rewind(nameAt);
      return c.fail("unknown word '" + word + "'");
    }
    return c.fail("expected 'as'");
  }
  if (!ReadType(c, &out->type)) return false;
  if (arrayName) {
    if (out->type.isArray) return c.fail("array marked twice");
    out->type.isArray = true;
  }
  if (c.take('=')) {
    std::string text;
    if (!c.defaultText(&text)) return false;
    out->defaultText = text;
  }
  return true;
}

}  // namespace

bool ReadParams(Cursor& c, std::vector<Param>* out) {
  if (c.take(')')) return true;
  do {
    Param p;
    c.skipSpace();
    const size_t at = c.pos();
    if (!ReadParam(c, &p)) return false;
    if (p.extends && !out->empty()) {
      c.rewind(at);
      return c.fail("'extends' is for the first parameter only");
    }
    out->push_back(std::move(p));
  } while (c.take(','));
  return c.expect(')');
}

bool ReadCount(Cursor& c, int64_t* out, const char* what) {
  c.skipSpace();
  std::string_view rest = c.rest();
  size_t n = 0;
  while (n < rest.size() && std::isdigit(static_cast<unsigned char>(rest[n]))) ++n;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + n, v);
  if (n == 0 || ec != std::errc() || v <= 0) return c.fail(std::string("expected ") + what);
  c.skip(end - rest.data());
  *out = v;
  return true;
}

}  // namespace testhost::parsing
