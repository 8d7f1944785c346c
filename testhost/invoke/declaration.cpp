#include "invoke/declaration.h"

#include <bit>
#include <cctype>
#include <charconv>

#include "base/double_chars.h"

namespace testhost {
namespace {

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
    if (!SameWord(peekWord(), kw)) return false;
    pos_ += kw.size();
    return true;
  }

  bool identifier(std::string* out, const char* what) {
    std::string_view w = peekWord();
    if (w.empty() || SameWord(w, "as")) return fail(std::string("expected ") + what);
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

// Decimal with an optional '-', or &h.
bool ParseInteger(std::string_view text, int64_t* value) {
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
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

template <class T>
std::optional<T> Failed(const Cursor& c, std::string* error) {
  if (error) *error = c.error();
  return std::nullopt;
}

}  // namespace

std::optional<Declaration> ParseDeclaration(std::string_view text, std::string* error) {
  Cursor c(text);
  Declaration d;
  if (!c.identifier(&d.name, "a member name")) return Failed<Declaration>(c, error);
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

namespace {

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
  if (text.find_first_of(".eE") == std::string_view::npos) return false;
  return DoubleFromChars(text, value);
}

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
  if (f.bits >= 64) return true;
  const int64_t span = int64_t{1} << f.bits;
  if (radix) return v >= 0 && v < span;
  return f.isSigned ? v >= -(span / 2) && v < span / 2 : v >= 0 && v < span;
}

}  // namespace

std::optional<Constant> ParseConstant(std::string_view text, std::string* error) {
  Cursor c(text);
  Constant k;
  if (!c.identifier(&k.name, "a constant name")) return Failed<Constant>(c, error);
  if (c.takeKeyword("as")) {
    TypeRef t;
    if (!c.type(&t)) return Failed<Constant>(c, error);
    k.type = t;
  }
  if (!c.expect('=')) return Failed<Constant>(c, error);
  c.skipSpace();
  std::string_view rest = c.rest();
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  k.valueText = std::string(rest);
  const bool radix = ParseRadix(rest, &k.value);
  const bool integer = radix || ParseIntegerLiteral(rest, &k.value);
  const bool boolean = SameWord(rest, "true") || SameWord(rest, "false");
  const bool color = ParseColorLiteral(rest, &k.value);
  const bool quoted = ParseQuoted(rest, &k.text);
  const bool real = !integer && ParseReal(rest, &k.real);
  if (boolean) k.value = SameWord(rest, "true") ? 1 : 0;
  if (!k.type) {
    if (integer) k.kind = ConstantKind::Integer;
    else if (real) k.kind = ConstantKind::Double;
    else if (boolean) k.kind = ConstantKind::Boolean;
    else if (color) k.kind = ConstantKind::Color;
    else if (quoted) k.kind = ConstantKind::String;
    else {
      c.fail("expected a value (a number, &h, &c, True, False or quoted text)");
      return Failed<Constant>(c, error);
    }
    return k;
  }
  auto wrong = [&](const std::string& want) {
    c.fail("expected " + want + " for a constant of type " + k.type->name);
    return Failed<Constant>(c, error);
  };
  const TypeKind kind = KindOf(*k.type);
  switch (kind) {
    case TypeKind::Integer:
    case TypeKind::UInt32:
      if (!integer) return wrong("an integer value");
      if (!Fits(k.value, kind == TypeKind::UInt32 ? IntegerForm{32, false}
                                                  : IntegerFormOf(*k.type), radix))
        return wrong("a value in range");
      k.kind = ConstantKind::Integer;
      return k;
    case TypeKind::Double:
    case TypeKind::Single:
      if (integer) k.real = static_cast<double>(k.value);
      else if (!real) return wrong("a number");
      k.kind = ConstantKind::Double;
      return k;
    case TypeKind::Boolean:
      if (!boolean) return wrong("True or False");
      k.kind = ConstantKind::Boolean;
      return k;
    case TypeKind::Color:
      if (!color) return wrong("a colour &cRRGGBB or &cAARRGGBB");
      k.kind = ConstantKind::Color;
      return k;
    case TypeKind::String:
      if (!quoted) return wrong("quoted text");
      k.kind = ConstantKind::String;
      return k;
    case TypeKind::Object:
      if (SameWord(k.type->name, "Text") && quoted) {
        k.kind = ConstantKind::String;
        return k;
      }
      [[fallthrough]];
    case TypeKind::Array: break;
  }
  c.fail("a constant cannot be of type " + k.type->name + (k.type->isArray ? "()" : ""));
  return Failed<Constant>(c, error);
}

std::optional<EnumField> ParseEnumField(std::string_view text, std::string* error) {
  Cursor c(text);
  EnumField f;
  if (!c.identifier(&f.name, "an enum field name")) return Failed<EnumField>(c, error);
  if (c.take('=')) {
    c.skipSpace();
    std::string_view rest = c.rest();
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    int64_t v = 0;
    if (!ParseIntegerLiteral(rest, &v)) {
      c.fail("expected an integer value");
      return Failed<EnumField>(c, error);
    }
    f.value = v;
    return f;
  }
  if (!c.atEnd()) {
    c.fail("unexpected text");
    return Failed<EnumField>(c, error);
  }
  return f;
}

std::optional<StructureField> ParseStructureField(std::string_view text, std::string* error) {
  Cursor c(text);
  StructureField f;
  if (!c.identifier(&f.name, "a field name")) return Failed<StructureField>(c, error);
  auto number = [&](int64_t* out, const char* what) {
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
  };
  if (c.take('(') && (!number(&f.count, "an element count") || !c.expect(')')))
    return Failed<StructureField>(c, error);
  if (!c.takeKeyword("as")) {
    c.fail("expected 'as'");
    return Failed<StructureField>(c, error);
  }
  if (!c.type(&f.type)) return Failed<StructureField>(c, error);
  if (f.type.isArray) {
    c.fail("a field's array needs its element count after the name");
    return Failed<StructureField>(c, error);
  }
  if (c.take('*')) {
    if (KindOf(f.type) != TypeKind::String) {
      c.fail("a size after '*' is for String fields");
      return Failed<StructureField>(c, error);
    }
    if (!number(&f.stringSize, "a size in bytes")) return Failed<StructureField>(c, error);
  }
  if (!c.atEnd()) {
    c.fail("unexpected text");
    return Failed<StructureField>(c, error);
  }
  return f;
}

const char* ConstantKindName(ConstantKind kind) {
  static constexpr const char* kNames[] = {"Integer", "Double", "String", "Boolean", "Color"};
  return kNames[static_cast<int>(kind)];
}

namespace {

struct TypeRow {
  const char* name;
  TypeKind kind;
  int bits;
  bool isSigned;
};
// Integer and Ptr are host words: 64 bits on 64-bit targets, 32 on 32-bit ones.
constexpr int kWordBits = 8 * sizeof(void*);
constexpr TypeRow kTypes[] = {
    {"Integer", TypeKind::Integer, kWordBits, true},  {"Int64", TypeKind::Integer, 64, true},
    {"Int32", TypeKind::Integer, 32, true},    {"Int16", TypeKind::Integer, 16, true},
    {"Int8", TypeKind::Integer, 8, true},      {"UInt64", TypeKind::Integer, 64, false},
    {"UInt16", TypeKind::Integer, 16, false},  {"UInt8", TypeKind::Integer, 8, false},
    {"Byte", TypeKind::Integer, 8, false},     {"Ptr", TypeKind::Integer, kWordBits, false},
    {"Currency", TypeKind::Integer, 64, true}, {"UInt32", TypeKind::UInt32, 32, false},
    {"Boolean", TypeKind::Boolean, 8, false},  {"Double", TypeKind::Double, 64, true},
    {"Single", TypeKind::Single, 32, true},    {"Color", TypeKind::Color, 32, false},
    {"String", TypeKind::String, 64, true},
};

const TypeRow* RowOf(const TypeRef& type) {
  if (type.isArray) return nullptr;
  for (const TypeRow& r : kTypes)
    if (SameWord(type.name, r.name)) return &r;
  return nullptr;
}

}  // namespace

TypeKind KindOf(const TypeRef& type) {
  if (type.isArray) return TypeKind::Array;
  const TypeRow* r = RowOf(type);
  return r ? r->kind : TypeKind::Object;
}

IntegerForm IntegerFormOf(const TypeRef& type) {
  const TypeRow* r = RowOf(type);
  if (!r || r->kind != TypeKind::Integer) return {};
  return {r->bits, r->isSigned};
}

std::optional<uint64_t> DefaultBits(const Param& p) {
  if (!p.defaultText) return std::nullopt;
  std::string_view t = *p.defaultText;
  const TypeKind k = KindOf(p.type);
  if (SameWord(t, "nil")) return 0;
  if (k == TypeKind::Boolean) {
    if (SameWord(t, "true")) return 1;
    if (SameWord(t, "false")) return 0;
    return std::nullopt;
  }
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
    if (!testhost::DoubleFromChars(t, &d)) return std::nullopt;
    if (k == TypeKind::Double) return std::bit_cast<uint64_t>(d);
    return std::bit_cast<uint32_t>(static_cast<float>(d));
  }
  if (k != TypeKind::Integer && k != TypeKind::UInt32 && k != TypeKind::Color) return std::nullopt;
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

bool CheckEnumType(std::string_view type, std::string* error) {
  if (type.empty()) return true;
  const TypeRef t{std::string(type), false};
  if (KindOf(t) == TypeKind::Integer || KindOf(t) == TypeKind::UInt32) return true;
  if (error) *error = "an enum's type must be an integer type, not \"" + std::string(type) + "\"";
  return false;
}

ArgKind ArgKindOf(const TypeRef& type) {
  switch (KindOf(type)) {
    case TypeKind::Double: return ArgKind::Double;
    case TypeKind::Single: return ArgKind::Single;
    case TypeKind::Integer: return IntegerFormOf(type).bits == 64 ? ArgKind::Int64 : ArgKind::Word;
    default: return ArgKind::Word;
  }
}

ArgKind ArgKindOf(const Param& p) {
  return p.byref || p.paramArray ? ArgKind::Word : ArgKindOf(p.type);
}

ResultClass ResultClassOf(const std::optional<TypeRef>& result) {
  if (!result) return ResultClass::None;
  switch (KindOf(*result)) {
    case TypeKind::Double: return ResultClass::Double;
    case TypeKind::Single: return ResultClass::Single;
    case TypeKind::Integer:
      return IntegerFormOf(*result).bits == 64 ? ResultClass::Integer : ResultClass::Word;
    default: return ResultClass::Word;
  }
}

CallForm CallFormOf(const Declaration& d) {
  CallForm f;
  for (const Param& p : d.params) f.params.push_back(ArgKindOf(p));
  f.result = ResultClassOf(d.result);
  return f;
}

bool SameName(std::string_view a, std::string_view b) { return SameWord(a, b); }

const char* KindName(TypeKind kind) {
  static constexpr const char* kNames[] = {"Integer", "UInt32", "Boolean", "Double", "Single",
                                           "Color",   "String", "Object",  "Array"};
  return kNames[static_cast<int>(kind)];
}

}  // namespace testhost
