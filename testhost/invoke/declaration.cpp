/*
 * Parses four kinds of declaration text: members, constants, enum fields and structure fields.
 * Each parser moves a Cursor over the text from left to right and returns at the first failure
 * with the cursor's message. Constants take one more step: the value is read in every literal form
 * at once, and the declared type, or a fixed order of forms when there is none, then decides the
 * kind.
 */
#include "invoke/declaration.h"

#include "invoke/declaration_cursor.h"
#include "invoke/literals.h"

namespace testhost {

using namespace parsing;

std::optional<Declaration> ParseDeclaration(std::string_view text, std::string* error) {
  Cursor c(text);
  Declaration d;
  if (!c.identifier(&d.name, "a member name")) return Failed<Declaration>(c, error);
  // Without a "(" the parameter list stays empty and parsing goes on, which is how the getter form
  // "Enabled as boolean" is accepted.
  if (c.take('(') && !ReadParams(c, &d.params)) return Failed<Declaration>(c, error);
  if (c.takeKeyword("as")) {
    TypeRef t;
    if (!ReadType(c, &t)) return Failed<Declaration>(c, error);
    d.result = t;
  }
  // Leftover text is an error, so "f() as integer x" is rejected and not cut short.
  if (!c.atEnd()) {
    c.fail("unexpected text");
    return Failed<Declaration>(c, error);
  }
  return d;
}

namespace {

// What a constant's value text reads as, in each form it could have; each
// form's value is kept in the constant.
struct Literal {
  bool radix = false, integer = false, boolean = false, color = false, quoted = false,
       real = false;
};

// Integer, colour and boolean forms share k->value, while quoted text and reals have fields of
// their own. The flags say which forms matched; the caller chooses among them.
Literal ReadLiteral(std::string_view text, Constant* k) {
  Literal l;
  l.radix = ParseRadix(text, &k->value);
  l.integer = l.radix || ParseIntegerLiteral(text, &k->value);
  l.boolean = SameName(text, "true") || SameName(text, "false");
  l.color = ParseColorLiteral(text, &k->value);
  l.quoted = ParseQuoted(text, &k->text);
  // Tried only when the text is no integer, so an untyped 1 becomes an Integer and 1.5 a Double.
  l.real = !l.integer && ParseReal(text, &k->real);
  if (l.boolean) k->value = SameName(text, "true") ? 1 : 0;
  return l;
}

// An untyped constant's kind, by its literal.
std::optional<ConstantKind> UntypedKind(const Literal& l) {
  if (l.integer) return ConstantKind::Integer;
  if (l.real) return ConstantKind::Double;
  if (l.boolean) return ConstantKind::Boolean;
  if (l.color) return ConstantKind::Color;
  if (l.quoted) return ConstantKind::String;
  return std::nullopt;
}

// A typed constant's kind, when its literal is of its type; else nothing,
// and `wrong` says why.
std::optional<ConstantKind> TypedKind(Constant* k, const Literal& l, std::string* wrong) {
  auto expected = [&](const std::string& want) -> std::optional<ConstantKind> {
    *wrong = "expected " + want + " for a constant of type " + k->type->name;
    return std::nullopt;
  };
  // The declared type leads and the literal has to agree with it; the range check applies to
  // integer types only.
  const TypeKind kind = KindOf(*k->type);
  switch (kind) {
    case TypeKind::Integer:
    case TypeKind::UInt32:
      if (!l.integer) return expected("an integer value");
      if (!Fits(k->value, kind == TypeKind::UInt32 ? IntegerForm{32, false}
                                                   : IntegerFormOf(*k->type), l.radix))
        return expected("a value in range");
      return ConstantKind::Integer;
    case TypeKind::Double:
    case TypeKind::Single:
      // A whole number is accepted for a floating type and converted here: "k as Double = 3"
      // stores 3.0 in real. Single constants are reported as Double too.
      if (l.integer) k->real = static_cast<double>(k->value);
      else if (!l.real) return expected("a number");
      return ConstantKind::Double;
    case TypeKind::Boolean:
      if (!l.boolean) return expected("True or False");
      return ConstantKind::Boolean;
    case TypeKind::Color:
      if (!l.color) return expected("a colour &cRRGGBB or &cAARRGGBB");
      return ConstantKind::Color;
    case TypeKind::String:
      if (!l.quoted) return expected("quoted text");
      return ConstantKind::String;
    case TypeKind::Object:
      // Text is an Object by kind, yet takes a quoted value; every other Object joins Array in the
      // refusal below.
      if (SameName(k->type->name, "Text") && l.quoted) return ConstantKind::String;
      [[fallthrough]];
    case TypeKind::Array: break;
  }
  *wrong = "a constant cannot be of type " + k->type->name + (k->type->isArray ? "()" : "");
  return std::nullopt;
}

}  // namespace

std::optional<Constant> ParseConstant(std::string_view text, std::string* error) {
  Cursor c(text);
  Constant k;
  if (!c.identifier(&k.name, "a constant name")) return Failed<Constant>(c, error);
  if (c.takeKeyword("as")) {
    TypeRef t;
    if (!ReadType(c, &t)) return Failed<Constant>(c, error);
    k.type = t;
  }
  if (!c.expect('=')) return Failed<Constant>(c, error);
  c.skipSpace();
  // The rest is only looked at and not consumed, so an error about the value names the column
  // where the value starts.
  std::string_view rest = c.rest();
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  k.valueText = std::string(rest);
  const Literal literal = ReadLiteral(rest, &k);
  // This message serves untyped constants; TypedKind replaces it whenever it finds no kind.
  std::string wrong = "expected a value (a number, &h, &c, True, False or quoted text)";
  const std::optional<ConstantKind> kind =
      k.type ? TypedKind(&k, literal, &wrong) : UntypedKind(literal);
  if (!kind) {
    c.fail(wrong);
    return Failed<Constant>(c, error);
  }
  k.kind = *kind;
  return k;
}

// A field without "=" keeps an empty value, which lets the caller tell "Apple" from "Apple = 0".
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
  // The count belongs to the name: "Cells(4) as UInt8" gives count 4, while "Cells as UInt8()" is
  // refused further down because it carries no count.
  if (c.take('(') && (!ReadCount(c, &f.count, "an element count") || !c.expect(')')))
    return Failed<StructureField>(c, error);
  if (!c.takeKeyword("as")) {
    c.fail("expected 'as'");
    return Failed<StructureField>(c, error);
  }
  if (!ReadType(c, &f.type)) return Failed<StructureField>(c, error);
  if (f.type.isArray) {
    c.fail("a field's array needs its element count after the name");
    return Failed<StructureField>(c, error);
  }
  if (c.take('*')) {
    // Checked before the number is read, so "X as Int32 * 4" is told about the type and not about
    // the size.
    if (KindOf(f.type) != TypeKind::String) {
      c.fail("a size after '*' is for String fields");
      return Failed<StructureField>(c, error);
    }
    if (!ReadCount(c, &f.stringSize, "a size in bytes")) return Failed<StructureField>(c, error);
  }
  if (!c.atEnd()) {
    c.fail("unexpected text");
    return Failed<StructureField>(c, error);
  }
  return f;
}

const char* ConstantKindName(ConstantKind kind) {
  // Indexed by the enum's value, so the names must stay in the order of ConstantKind.
  static constexpr const char* kNames[] = {"Integer", "Double", "String", "Boolean", "Color"};
  return kNames[static_cast<int>(kind)];
}

}  // namespace testhost
