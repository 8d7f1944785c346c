#include "invoke/declaration.h"

#include <cctype>
#include <charconv>

#include "invoke/declaration_cursor.h"
#include "invoke/literals.h"

namespace testhost {

using namespace parsing;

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
  const bool boolean = SameName(rest, "true") || SameName(rest, "false");
  const bool color = ParseColorLiteral(rest, &k.value);
  const bool quoted = ParseQuoted(rest, &k.text);
  const bool real = !integer && ParseReal(rest, &k.real);
  if (boolean) k.value = SameName(rest, "true") ? 1 : 0;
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
      if (SameName(k.type->name, "Text") && quoted) {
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

}  // namespace testhost
