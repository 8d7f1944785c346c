// The declaration parser over a table of declarations as the records carry
// them, and of malformed ones, which must give an error and no result.
#include "invoke/declaration.h"
#include "invoke/structure_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testhost {
namespace {

// A compact rendering to compare with: name|params|result, each parameter
// "&" (byref), "?" (optional), "..." (ParamArray), "!" (Assigns), "^" (Extends), then
// name:type, "[]" for arrays, "=default".
std::string Render(const Declaration& d) {
  // The name and the type names go in as the Declaration holds them, with no case folding, so the
  // table also checks that the source's spelling survives: "MIXED(BYREF x AS single, ...)" must
  // come back with "MIXED" and "single".
  std::string s = d.name + "|";
  for (size_t i = 0; i < d.params.size(); ++i) {
    const Param& p = d.params[i];
    // The comma goes before each parameter except the first, so an empty parameter list leaves
    // nothing between the bars: "Constructor()" and "Constructor" both render as "Constructor||".
    if (i) s += ",";
    // The marks come out in this fixed order whatever the order in the source, so "Optional ByRef
    // v" renders as "&?v". The first operand is made a std::string because two plain character
    // pointers cannot be joined with +.
    s += std::string(p.byref ? "&" : "") + (p.optional ? "?" : "") + (p.paramArray ? "..." : "") +
         (p.assigns ? "!" : "") + (p.extends ? "^" : "") + p.name + ":" + p.type.name +
         (p.type.isArray ? "[]" : "");
    // The default is the raw source text, quotes included. A parameter whose default is an empty
    // literal therefore ends in ="" and differs from one with no default, which ends after its
    // type.
    if (p.defaultText) s += "=" + *p.defaultText;
  }
  s += "|";
  // A declaration without a result still ends in the second bar, so a missing result cannot be
  // confused with a missing parameter list.
  if (d.result) s += d.result->name + (d.result->isArray ? "[]" : "");
  return s;
}

// One accepted declaration and the exact Render output it must give. The table is used twice: as
// it stands for the parse test, and cut or shortened by one character for the damage test, so a
// new row adds cases to both.
struct Good {
  const char* text;
  const char* rendered;
};

// The rows fix several rules besides the plain forms. Keywords match in any case and only as whole
// words, so "byrefx" and "extendsx" are names. ByVal leaves no mark. A comma or parenthesis inside
// quotes or inside nested parentheses belongs to the default: "n as integer = max(1, 2)" is one
// parameter. An array may be marked after the parameter's name or after the result's type, and
// "(,)" renders as the same "[]" as "()".
constexpr Good kGood[] = {
    {"Constructor", "Constructor||"},
    {"Constructor()", "Constructor||"},
    {"runModal as integer", "runModal||integer"},
    {"runModalForDirectory(path as folderitem, name as string) as integer",
     "runModalForDirectory|path:folderitem,name:string|integer"},
    {"Files as FolderItem()", "Files||FolderItem[]"},
    {"URLs as String()", "URLs||String[]"},
    {"setAllowedFileTypes(filetypes() as string)", "setAllowedFileTypes|filetypes:string[]|"},
    {"setAllowedFileTypes(filetype as string)", "setAllowedFileTypes|filetype:string|"},
    {"GetColor(byref red as single, byref green as single, byref blue as single, "
     "byref alpha as single) as boolean",
     "GetColor|&red:single,&green:single,&blue:single,&alpha:single|boolean"},
    {"alertWithMessageText(MessageText as string, defaultButton as string = \"\", "
     "alternateButton as string = \"\", otherButton as string = \"\", "
     "informativeText as string = \"\") as NSAlertQVX",
     "alertWithMessageText|MessageText:string,defaultButton:string=\"\","
     "alternateButton:string=\"\",otherButton:string=\"\",informativeText:string=\"\""
     "|NSAlertQVX"},
    {"addCollection(collectionName as String, Options as Integer = 0) as Boolean",
     "addCollection|collectionName:String,Options:Integer=0|Boolean"},
    {"savePanelDidEnd(ReturnCode as integer)", "savePanelDidEnd|ReturnCode:integer|"},
    {"addFontDescriptorsToCollection(descriptors() as NSFontDescriptorQVX, "
     "collectionName as String)",
     "addFontDescriptorsToCollection|descriptors:NSFontDescriptorQVX[],collectionName:String|"},
    {"fontDescriptorsInCollection(collectionName as String) as NSFontDescriptorQVX()",
     "fontDescriptorsInCollection|collectionName:String|NSFontDescriptorQVX[]"},
    {"  spaced ( a  as  Integer ,byval b as Double )  as  Single  ",
     "spaced|a:Integer,b:Double|Single"},
    {"GetColorFromDrag as color", "GetColorFromDrag||color"},
    {"f(x as Core.Text.Date, t as string = \"a, \"\"b\"\" (c)\")",
     "f|x:Core.Text.Date,t:string=\"a, \"\"b\"\" (c)\"|"},
    {"g(n as integer = max(1, 2))", "g|n:integer=max(1, 2)|"},
    {"byrefName(byrefx as integer)", "byrefName|byrefx:integer|"},
    {"Bind(ParamArray values As Variant) As Boolean", "Bind|...values:Variant|Boolean"},
    {"Put(index As Integer, Assigns value As Double)", "Put|index:Integer,!value:Double|"},
    {"Pick(Optional count As Integer) As Integer", "Pick|?count:Integer|Integer"},
    {"x(ByVal a As Integer, ByRef b() As String)", "x|a:Integer,&b:String[]|"},
    {"MIXED(BYREF x AS single, byval Y as DOUBLE, OPTIONAL z As INTEGER = -4) AS int32",
     "MIXED|&x:single,Y:DOUBLE,?z:INTEGER=-4|int32"},
    {"m(Optional ByRef v As Integer = 3)", "m|&?v:Integer=3|"},
    {"m(byval optional v as integer)", "m|?v:integer|"},
    {"grid(cells(,) As Integer) As Double(,)", "grid|cells:Integer[]|Double[]"},
    {"Sum(paramarray n as Int32) as Int64", "Sum|...n:Int32|Int64"},
    // The forms of the interface's examples: extension methods, with spaces
    // inside the parentheses, an assigned extension, the other words beside them.
    {"Extension( extends file as FolderItem ) as String", "Extension|^file:FolderItem|String"},
    {"Shout(Extends s As String) As String", "Shout|^s:String|String"},
    {"Width(extends s as String, Assigns v as Integer)", "Width|^s:String,!v:Integer|"},
    {"Grow(EXTENDS ByRef r As RectQVX, by As Double = 1.5)",
     "Grow|&^r:RectQVX,by:Double=1.5|"},
    {"Join(extends items() as String, sep as String = \",\") as String",
     "Join|^items:String[],sep:String=\",\"|String"},
    {"Count(sep as String, ParamArray parts as String) as Integer",
     "Count|sep:String,...parts:String|Integer"},
    {"Pick(a as Integer, Optional b as Integer = 3) as Integer",
     "Pick|a:Integer,?b:Integer=3|Integer"},
    {"RectForRange( byref range as TextRange ) as REALbasic.Rect",
     "RectForRange|&range:TextRange|REALbasic.Rect"},
    {"IncompleteTextRange() as TextRange", "IncompleteTextRange||TextRange"},
    {"Unsigned(u as UInteger, code as OSType, c as CString, w as WString) as Ptr",
     "Unsigned|u:UInteger,code:OSType,c:CString,w:WString|Ptr"},
    {"extendsName(extendsx as integer)", "extendsName|extendsx:integer|"},
};

// Each row goes through ParseDeclaration and back out through Render, so one string comparison
// covers the name, the marks, types, defaults and result together.
TEST(Declaration, ParsesTheHostForms) {
  for (const Good& g : kGood) {
    SCOPED_TRACE(g.text);
    std::string error;
    auto d = ParseDeclaration(g.text, &error);
    // This has to be an ASSERT, since the next line dereferences the optional. It ends the whole
    // test at the first row that does not parse, and the trace shows which text that was.
    ASSERT_TRUE(d.has_value()) << error;
    EXPECT_EQ(Render(*d), g.rendered);
    // Success must leave the error text empty. The damage test below relies on the same link
    // between result and error.
    EXPECT_TRUE(error.empty());
  }
}

// Texts that break one rule or another of the grammar: a missing name, type or parenthesis, an
// empty place between commas, text after the end, an array marked twice ("f(x() as string())"), a
// default with no value or an open quote, a modifier with no parameter after it, and modifiers
// that repeat or contradict each other.
constexpr const char* kBad[] = {
    "",
    "   ",
    "as integer",
    "f(",
    "f(x as integer",
    "f(x integer)",
    "f(x as)",
    "f(, x as integer)",
    "f(x as integer,)",
    "f(x as integer) extra",
    "f as",
    "f as integer()()",
    "f(x() as string())",
    "f(x as string = )",
    "f(x as string = \"open)",
    "f(byref as single)",
    "1abc",
    "f(x as integer))",
    "f x",
    "f(x as a.)",
    "f(x as integer) as",
    "f(ByRef ByVal x As Integer)",
    "f(Optional optional x As Integer)",
    "f(ParamArray)",
    "f(Frob x As Integer)",
    "f(x As Integer, Assigns)",
};

// Only the general shape of the message is checked here. The exact wording and columns are checked
// for a few rows in NamesAnUnknownWord.
TEST(Declaration, RejectsMalformedText) {
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseDeclaration(text, &error).has_value());
    // The message must quote the text it refuses, introduced by the word "in" and a quote mark.
    // This holds for the empty declaration too, where nothing stands between the quotes.
    EXPECT_NE(error.find(" in \""), std::string::npos) << error;
  }
}

// Every prefix of every good declaration, and every one-character deletion,
// gives either a declaration or an error message (and stays in bounds).
TEST(Declaration, DamagedTextGivesAResultOrAnError) {
  for (const Good& g : kGood) {
    std::string text = g.text;
    for (size_t i = 0; i < text.size(); ++i) {
      // For each position i there are two damaged texts: the first i characters, and the text
      // without character i. With "f(x)" and i = 1 these are "f" and "fx)". At i = 0 the prefix is
      // empty. At the last position substr(i + 1) starts exactly at the end, which the standard
      // allows and which gives an empty string.
      for (const std::string& t : {text.substr(0, i), text.substr(0, i) + text.substr(i + 1)}) {
        // A fresh string for each text, so a message from an earlier failure cannot be taken for
        // one from this call.
        std::string error;
        bool ok = ParseDeclaration(t, &error).has_value();
        // The check works in both directions: a result with a message fails, and so does a refusal
        // without one. It does not say which of the two a damaged text must give, since many
        // remain valid, such as "Constructo".
        EXPECT_EQ(ok, error.empty()) << t;
      }
    }
  }
  // One cut declaration whose outcome is fixed: the parenthesis is never closed, so it must be
  // refused and not read as a complete parameter list.
  std::string error;
  EXPECT_FALSE(ParseDeclaration("GetColor(byref red as single", &error).has_value());
}

// A word the parser does not know is named, with its column and the whole text.
TEST(Declaration, NamesAnUnknownWord) {
  // The error is compared whole, so a change to the wording, the quoting or the column count of
  // the parser's messages has to be made here as well.
  struct Row {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and point at the offending word. In "Bad(Frob x As Integer)" four
  // characters come before "Frob", giving column 5. For a repeated or contradicting modifier it is
  // the second one that is named: in "f(ByRef ByVal x As Integer)" that is ByVal at column 9.
  // Words are quoted in the spelling of the source, as with 'extends' in lower case.
  constexpr Row kRows[] = {
      {"Bad(Frob x As Integer)", "unknown word 'Frob' at column 5 in \"Bad(Frob x As Integer)\""},
      {"f(a As Integer, Static b As Integer)",
       "unknown word 'Static' at column 17 in \"f(a As Integer, Static b As Integer)\""},
      {"f(ByRef ByVal x As Integer)",
       "'ByVal' repeated or contradicted at column 9 in \"f(ByRef ByVal x As Integer)\""},
      {"f(a As Integer, extends b As String)",
       "'extends' is for the first parameter only at column 17 in "
       "\"f(a As Integer, extends b As String)\""},
      {"f(Extends extends s As String)",
       "'extends' repeated or contradicted at column 11 in \"f(Extends extends s As String)\""},
  };
  for (const Row& r : kRows) {
    std::string error;
    EXPECT_FALSE(ParseDeclaration(r.text, &error).has_value());
    EXPECT_EQ(error, r.error);
  }
}

// Default values as the host passes them for a parameter left out.
TEST(Declaration, DefaultValuesAsTheHostPassesThem) {
  struct Row {
    const char* text;
    // No value means that the default cannot be given as bits. That is different from 0, which is
    // a real default for False and Nil.
    std::optional<uint64_t> bits;
  };
  // Negative integers are sign-extended to 64 bits, so -4 is 0xFFFFFFFFFFFFFFFC. A Double gives
  // its whole bit pattern, while a Single gives its own 32-bit pattern in the low half: 2.5 is
  // 0x4004000000000000 and 0x40200000. The last rows have no bits: a named constant, an
  // expression, a number given to a Boolean, and no default.
  const Row kRows[] = {
      {"f(x As Integer = 5)", 5},
      {"f(x As Integer = -4)", static_cast<uint64_t>(-4)},
      {"f(x As Integer = &h10)", 16},
      {"f(x As Integer = &o17)", 15},
      {"f(x As Integer = &b101)", 5},
      {"f(x As UInt32 = &hFFFFFFFF)", 0xFFFFFFFF},
      {"f(x As Boolean = True)", 1},
      {"f(x As Boolean = false)", 0},
      {"f(x As Double = 2.5)", 0x4004000000000000},
      {"f(x As Single = 2.5)", 0x40200000},
      {"f(x As Color = &c336699)", 0x336699},
      {"f(x As FolderItem = Nil)", 0},
      {"f(x As Integer = kLimit)", std::nullopt},
      {"f(x As Integer = max(1, 2))", std::nullopt},
      {"f(x As Boolean = 1)", std::nullopt},
      {"f(x As Integer)", std::nullopt},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.text);
    std::string error;
    auto d = ParseDeclaration(r.text, &error);
    // The size is checked along with the result because params[0] is read below. The message is
    // printed only on failure.
    ASSERT_TRUE(d && d->params.size() == 1) << error;
    // Both sides are optionals, so a row without bits matches only an answer without bits, and a
    // default of 0 does not pass for a missing one.
    EXPECT_EQ(DefaultBits(d->params[0]), r.bits);
  }
  std::string error;
  // In C++ escapes the first default is the source text "say ""hi""", where a doubled quote inside
  // the literal stands for one quote. DefaultString must take off the outer quotes and undouble
  // the inner ones, giving say "hi".
  auto d = ParseDeclaration("f(a As String = \"say \"\"hi\"\"\", b As String = \"\", c As String)",
                            &error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(DefaultString(d->params[0]), "say \"hi\"");
  EXPECT_EQ(DefaultString(d->params[1]), "");
  // Without a default there is no string at all, which callers can tell apart from the empty
  // string that b gives.
  EXPECT_EQ(DefaultString(d->params[2]), std::nullopt);
  // An empty literal still counts as a default, so b may be left out. The parameter c has neither
  // a default nor Optional, so it may not.
  EXPECT_TRUE(d->params[1].omissible());
  EXPECT_FALSE(d->params[2].omissible());
}

TEST(Constant, ParsesNameAndValue) {
  struct Row {
    const char* text;
    const char* name;
    // The value as written in the source, without the spaces around it but with its sign, radix
    // prefix and digit case kept.
    const char* valueText;
    int64_t value;
  };
  // Values are held as signed 64-bit numbers. &hFFFFFFFF stays 4294967295 and is not
  // sign-extended, while sixteen F digits fill all 64 bits and read as -1. The lowest value needs
  // the sign taken into account with the digits, because 9223372036854775808 alone is one above
  // the largest int64_t and is refused in RejectsMalformedText.
  constexpr Row kRows[] = {
      {"NSOKButton = 1", "NSOKButton", "1", 1},
      {"NSNoModeColorPanel = -1", "NSNoModeColorPanel", "-1", -1},
      {"NSColorPanelAllModesMask = &h0000ffff", "NSColorPanelAllModesMask", "&h0000ffff",
       0xFFFF},
      {"NSFontPanelAllModesMask = &hFFFFFFFF", "NSFontPanelAllModesMask", "&hFFFFFFFF",
       0xFFFFFFFF},
      {"NSUnitalicFontMask = &h01000000", "NSUnitalicFontMask", "&h01000000", 0x01000000},
      {"Big=&HFFFFFFFFFFFFFFFF", "Big", "&HFFFFFFFFFFFFFFFF", -1},
      {"  Spaced   =   1002  ", "Spaced", "1002", 1002},
      {"Min = -9223372036854775808", "Min", "-9223372036854775808", INT64_MIN},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.text);
    std::string error;
    auto k = ParseConstant(r.text, &error);
    ASSERT_TRUE(k.has_value()) << error;
    EXPECT_EQ(k->name, r.name);
    EXPECT_EQ(k->valueText, r.valueText);
    EXPECT_EQ(k->value, r.value);
  }
}

// Typed and untyped constants of every kind, as the interface declares them.
TEST(Constant, ParsesTypedConstants) {
  struct Row {
    const char* text;
    ConstantKind kind;
    const char* type;  // "" when untyped
    int64_t value;     // Integer, Boolean, Color
    double real;       // Double
    const char* str;   // String
  };
  // A declared type decides the kind and the literal must fit it: "kTwo as Double = 2" is a Double
  // although 2 alone reads as an integer. Without a type the literal decides, so 0.5 is a Double,
  // true a Boolean and &cFF0000 a Color. A Color may have six or eight digits.
  const Row kRows[] = {
      {"kNumberOfBones as UInt32 = 206", ConstantKind::Integer, "UInt32", 206, 0, ""},
      {"kMask as UInt32 = &hFFFFFFFF", ConstantKind::Integer, "UInt32", 0xFFFFFFFF, 0, ""},
      {"kLow as Int8 = -128", ConstantKind::Integer, "Int8", -128, 0, ""},
      {"kBits as Int16 = &b101", ConstantKind::Integer, "Int16", 5, 0, ""},
      {"kOct as integer = &o17", ConstantKind::Integer, "integer", 15, 0, ""},
      {"kName as String = \"bones\"", ConstantKind::String, "String", 0, 0, "bones"},
      {"kQuote as Text = \"say \"\"hi\"\"\"", ConstantKind::String, "Text", 0, 0,
       "say \"hi\""},
      {"kEmpty as String = \"\"", ConstantKind::String, "String", 0, 0, ""},
      {"kPi as Double = 3.14159", ConstantKind::Double, "Double", 0, 3.14159, ""},
      {"kTwo as Double = 2", ConstantKind::Double, "Double", 0, 2.0, ""},
      {"kSmall as Single = -1.5e-3", ConstantKind::Double, "Single", 0, -1.5e-3, ""},
      {"kOn as Boolean = True", ConstantKind::Boolean, "Boolean", 1, 0, ""},
      {"kOff as boolean = FALSE", ConstantKind::Boolean, "boolean", 0, 0, ""},
      {"kInk as Color = &c336699", ConstantKind::Color, "Color", 0x336699, 0, ""},
      {"kSeeThrough as Color = &c80FF0000", ConstantKind::Color, "Color", 0x80FF0000, 0, ""},
      {"kRate = 0.5", ConstantKind::Double, "", 0, 0.5, ""},
      {"kWord = \"w\"", ConstantKind::String, "", 0, 0, "w"},
      {"kYes = true", ConstantKind::Boolean, "", 1, 0, ""},
      {"kRed = &cFF0000", ConstantKind::Color, "", 0xFF0000, 0, ""},
      {"kPlain = 3", ConstantKind::Integer, "", 3, 0, ""},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.text);
    std::string error;
    auto k = ParseConstant(r.text, &error);
    ASSERT_TRUE(k.has_value()) << error;
    EXPECT_EQ(k->kind, r.kind);
    // An untyped constant has no type object, which the table writes as an empty name. The type
    // name keeps the source's case, as "boolean" in the kOff row shows.
    EXPECT_EQ(k->type ? k->type->name : "", r.type);
    // The kind selects which column counts, and the other columns of the row are fillers that are
    // not compared. Boolean and Color share the integer value with Integer. DOUBLE_EQ allows a
    // difference of a few units in the last place, so the literal need not convert to the
    // identical bits.
    if (r.kind == ConstantKind::Double) EXPECT_DOUBLE_EQ(k->real, r.real);
    else if (r.kind == ConstantKind::String) EXPECT_EQ(k->text, r.str);
    else EXPECT_EQ(k->value, r.value);
  }
}

TEST(EnumField, ParsesNamesAndValues) {
  std::string error;
  auto a = ParseEnumField("Apple", &error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(a->name, "Apple");
  // A name without a value reports no value and not 0, so a caller can tell "Apple" from "Apple =
  // 0".
  EXPECT_FALSE(a->value);
  auto p = ParseEnumField(" Pear = -12 ", &error);
  ASSERT_TRUE(p) << error;
  // The optional is compared with the number directly, so a missing value would fail here as well
  // as a wrong one.
  EXPECT_EQ(p->value, -12);
  EXPECT_EQ(ParseEnumField("Plum = &h10", &error)->value, 16);
  // A value, once announced by the equals sign, must be there and must be an integer literal: a
  // name such as x and a fraction such as 1.5 are both refused.
  for (const char* bad : {"", "= 1", "Pear =", "Pear = x", "Pear Plum", "Pear = 1.5"}) {
    EXPECT_FALSE(ParseEnumField(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  EXPECT_TRUE(CheckEnumType("", &error));
  EXPECT_TRUE(CheckEnumType("UInt8", &error));
  // The type of an enum has to be an integer type, so String is refused where UInt8 passes.
  EXPECT_FALSE(CheckEnumType("String", &error));
}

TEST(StructureField, ParsesTypesCountsAndSizes) {
  std::string error;
  auto f = ParseStructureField("X as Int32", &error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->type.name, "Int32");
  // A count of 0 means a single value and not an array. "Cells(0) as UInt8" is refused below, so 0
  // cannot also come from a declared array.
  EXPECT_EQ(f->count, 0);
  auto s = ParseStructureField("Label as String * 20", &error);
  ASSERT_TRUE(s) << error;
  // The number after the asterisk is the fixed size of a String field and is held apart from the
  // array count. Int32 * 4 is refused, since a size belongs to String.
  EXPECT_EQ(s->stringSize, 20);
  auto a = ParseStructureField("Cells(4) as UInt8", &error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(a->count, 4);
  // Arrays in a structure need a fixed count after the field's name. Empty parentheses and
  // parentheses after the type, both legal in a method declaration, are therefore errors here.
  for (const char* bad : {"X", "X as", "X as Int32 * 4", "Cells() as UInt8", "Cells(0) as UInt8",
                          "Name as String * ", "X as Int32()", "X as Int32 junk"}) {
    EXPECT_FALSE(ParseStructureField(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// One call form for a declaration: what the exercise and the conformance
// tests pass. A 64-bit integer is Int64 on every target (two words on 32-bit
// ones), a host word otherwise.
TEST(CallForm, FollowsTheDeclaredTypes) {
  std::string error;
  auto d = ParseDeclaration("F(a as Int64, b as Int32, byref c as Double, d as Single, "
                            "e as String, f as Boolean, g() as Integer, h as Integer) as Int64",
                            &error);
  ASSERT_TRUE(d) << error;
  const CallForm f = CallFormOf(*d);
  const ArgKind word = ArgKind::Word;
  // Integer follows the size of a pointer, so its expected form depends on the build: Int64 where
  // pointers have 8 bytes, Word elsewhere.
  const ArgKind integer = sizeof(void*) == 8 ? ArgKind::Int64 : ArgKind::Word;
  // In declaration order: a is Int64 on either target. The byref c is a word although it is a
  // Double, because a pointer is passed. The Single d keeps its own form. The String e, the
  // Boolean f and the array g are words, and h follows the host's Integer.
  const std::vector<ArgKind> want = {ArgKind::Int64, word,   word, ArgKind::Single,
                                     word,           word,   word, integer};
  EXPECT_EQ(f.params, want);
  EXPECT_EQ(f.result, ResultClass::Integer);
  EXPECT_EQ(ResultClassOf(std::nullopt), ResultClass::None);
  EXPECT_EQ(ResultClassOf(TypeRef{"Double", false}), ResultClass::Double);
  EXPECT_EQ(ResultClassOf(TypeRef{"Int32", false}), ResultClass::Word);
  // Being an array outranks the element type, so an array of Int64 comes back as a word and not as
  // a 64-bit integer.
  EXPECT_EQ(ResultClassOf(TypeRef{"Int64", true}), ResultClass::Word);  // an array
}

// The plan of a call, read from the declaration grammar: ByRef passes a
// pointer to a cell, ParamArray one array of the declared type, anything
// else the value in its C form (a 64-bit integer type as Int64, Integer as
// a host word); a parameter with a default or Optional may be left out, and
// the host then passes the default's literal, its quoted text, or the zero
// of the type.
TEST(CallPlan, FollowsTheDeclarationGrammar) {
  const ArgKind word = ArgKind::Word;
  const ArgKind integer = sizeof(void*) == 8 ? ArgKind::Int64 : ArgKind::Word;
  const ResultClass integerResult = sizeof(void*) == 8 ? ResultClass::Integer : ResultClass::Word;
  using fakehost::ArrayElement;
  // What PlanCall must say about one parameter. The bits count only when omitted is Bits and the
  // text only when it is Text; in the other cases they are fillers.
  struct Want {
    Passing passing;
    TypeKind kind;
    ArgKind argument;
    ArrayElement element;
    Omitted omitted;
    uint64_t bits;
    const char* text;
  };
  struct Row {
    const char* declaration;
    std::vector<Want> args;
    ResultClass result;
  };
  const ArrayElement other = ArrayElement::Other;
  // Some rows are less obvious. A ParamArray is one argument of kind Array, whatever number of
  // values it gathers. "other as String = Nil" is left out as zero bits and not as text. An
  // Optional without a default also gives zero bits. "Optional ByRef v As Int64 = 3" passes a word
  // but keeps 3 as the value to use when omitted. The named default kLimit gives NoLiteral. A
  // parameter of type Text is planned as an Object, not as a String.
  const Row kRows[] = {
      {"Constructor", {}, ResultClass::None},
      {"runModal as integer", {}, integerResult},
      {"Sum(paramarray n as Int32) as Int64",
       {{Passing::ParamArray, TypeKind::Array, word, other, Omitted::Never, 0, ""}},
       ResultClass::Integer},
      {"Bind(ParamArray values As Variant) As Boolean",
       {{Passing::ParamArray, TypeKind::Array, word, ArrayElement::Variant, Omitted::Never, 0, ""}},
       ResultClass::Word},
      {"GetColor(byref red as single, byref alpha as double) as boolean",
       {{Passing::Reference, TypeKind::Single, word, other, Omitted::Never, 0, ""},
        {Passing::Reference, TypeKind::Double, word, other, Omitted::Never, 0, ""}},
       ResultClass::Word},
      {"x(ByVal a As Integer, ByRef b() As String, c() as string, d as Int64) as Double",
       {{Passing::Value, TypeKind::Integer, integer, other, Omitted::Never, 0, ""},
        {Passing::Reference, TypeKind::Array, word, ArrayElement::String, Omitted::Never, 0, ""},
        {Passing::Value, TypeKind::Array, word, ArrayElement::String, Omitted::Never, 0, ""},
        {Passing::Value, TypeKind::Integer, ArgKind::Int64, other, Omitted::Never, 0, ""}},
       ResultClass::Double},
      {"Greet(name As String = \"say \"\"hi\"\"\", other as String = Nil) As Single",
       {{Passing::Value, TypeKind::String, word, other, Omitted::Text, 0, "say \"hi\""},
        {Passing::Value, TypeKind::String, word, other, Omitted::Bits, 0, ""}},
       ResultClass::Single},
      {"Pick(Optional count As Integer, Optional ByRef v As Int64 = 3) As Int32",
       {{Passing::Value, TypeKind::Integer, integer, other, Omitted::Bits, 0, ""},
        {Passing::Reference, TypeKind::Integer, word, other, Omitted::Bits, 3, ""}},
       ResultClass::Word},
      {"f(x As Integer = kLimit, y As Double = 2.5, z As Single = 2.5, c As Color = &c336699)",
       {{Passing::Value, TypeKind::Integer, integer, other, Omitted::NoLiteral, 0, ""},
        {Passing::Value, TypeKind::Double, ArgKind::Double, other, Omitted::Bits,
         0x4004000000000000, ""},
        {Passing::Value, TypeKind::Single, ArgKind::Single, other, Omitted::Bits, 0x40200000, ""},
        {Passing::Value, TypeKind::Color, word, other, Omitted::Bits, 0x336699, ""}},
       ResultClass::None},
      {"Put(index As UInt32, Assigns value As Boolean, t As Text, o As FolderItem = Nil)",
       {{Passing::Value, TypeKind::UInt32, word, other, Omitted::Never, 0, ""},
        {Passing::Value, TypeKind::Boolean, word, other, Omitted::Never, 0, ""},
        {Passing::Value, TypeKind::Object, word, other, Omitted::Never, 0, ""},
        {Passing::Value, TypeKind::Object, word, other, Omitted::Bits, 0, ""}},
       ResultClass::None},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.declaration);
    std::string error;
    auto d = ParseDeclaration(r.declaration, &error);
    ASSERT_TRUE(d) << error;
    const CallPlan plan = PlanCall(*d);
    EXPECT_EQ(plan.resultClass, r.result);
    // The result type and the result class must agree: a type is present exactly when the class is
    // something other than None.
    EXPECT_EQ(plan.result.has_value(), r.result != ResultClass::None);
    // The counts must match before the loop, which uses the row's index on the plan's arguments.
    ASSERT_EQ(plan.args.size(), r.args.size());
    for (size_t i = 0; i < r.args.size(); ++i) {
      SCOPED_TRACE(i);
      const ArgPlan& got = plan.args[i];
      const Want& want = r.args[i];
      EXPECT_EQ(got.passing, want.passing);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.argument, want.argument);
      EXPECT_EQ(got.element, want.element);
      EXPECT_EQ(got.omitted, want.omitted);
      // For Never and NoLiteral neither the bits nor the text is compared, so the plan may hold
      // anything in those fields.
      if (want.omitted == Omitted::Bits) {
        EXPECT_EQ(got.omittedBits, want.bits);
      }
      if (want.omitted == Omitted::Text) {
        EXPECT_EQ(got.omittedText, want.text);
      }
    }
  }
}

// A property's getter takes nothing and answers its type; its setter takes
// one value of the type and answers nothing.
TEST(CallPlan, PropertiesGetAndSetOneValue) {
  const CallPlan get = PlanGetter({"Int32", false});
  EXPECT_TRUE(get.args.empty());
  EXPECT_EQ(get.resultClass, ResultClass::Word);
  // The result is checked before its name is read on the next line.
  ASSERT_TRUE(get.result);
  EXPECT_EQ(get.result->name, "Int32");
  const CallPlan set = PlanSetter({"Double", false});
  ASSERT_EQ(set.args.size(), 1u);
  EXPECT_EQ(set.args[0].passing, Passing::Value);
  EXPECT_EQ(set.args[0].kind, TypeKind::Double);
  // A Double property is set through a Double argument and not through a word, as its own C form
  // requires.
  EXPECT_EQ(set.args[0].argument, ArgKind::Double);
  // A setter's value can never be left out, unlike a declared parameter with a default.
  EXPECT_EQ(set.args[0].omitted, Omitted::Never);
  EXPECT_EQ(set.resultClass, ResultClass::None);
  EXPECT_FALSE(set.result);
}

// A value in its own C form: a Double's bits whole, a Single's low 32, a
// 64-bit integer as Int64, anything else as a host word (its low 32 bits on
// 32-bit targets).
TEST(CallPlan, ValuesTravelInTheirCForm) {
  struct Row {
    const char* type;
    uint64_t bits;
    ArgKind kind;
    uint64_t want;
  };
  // Keeps all 64 bits where a word has 8 bytes, otherwise the low 32. The value 0x123456789A then
  // becomes 0x3456789A.
  const uint64_t wordMask = sizeof(void*) == 8 ? ~uint64_t{0} : 0xFFFFFFFFu;
  // The Single row has its upper half filled with ones to show that those bits are dropped. The
  // Int32 row shows that a word argument is cut to the size of the host word and not to the
  // declared type: on a 64-bit host 0x123456789A passes through whole.
  const Row kRows[] = {
      {"Double", 0x4004000000000000, ArgKind::Double, 0x4004000000000000},
      {"Single", 0xFFFFFFFF40200000, ArgKind::Single, 0x40200000},
      {"Int64", 0x123456789A, ArgKind::Int64, 0x123456789A},
      {"Int32", 0x123456789A, ArgKind::Word, 0x123456789A & wordMask},
      {"String", 0x123456789A, ArgKind::Word, 0x123456789A & wordMask},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.type);
    // PlanSetter is used as a short way to an ArgPlan: its single argument is passed by value and
    // has the type of the row.
    const Arg a = ValueArg(PlanSetter({r.type, false}).args[0], r.bits);
    EXPECT_EQ(a.kind, r.kind);
    EXPECT_EQ(a.bits, r.want);
  }
}

TEST(Constant, RejectsMalformedText) {
  // The range rows sit just outside the limits: 128 for Int8, &h100 (256) for UInt8, -1 for
  // UInt32, 9223372036854775808 for an untyped integer, and seventeen hex digits where sixteen
  // fill 64 bits. Color takes its own &c form, so &h00FF00 is refused, as is &c12345 with five
  // digits. A leading plus sign is not part of the grammar.
  constexpr const char* kRows[] = {
      "", "NSOKButton", "NSOKButton =", "= 1", "A = 1 2", "A = &h", "A = &hXYZ",
      "A = &h12345678901234567", "A = 9223372036854775808", "A = +1", "A == 1", "1A = 1",
      // Typed constants whose value is not of their type, or does not fit it.
      "A as UInt32 = -1", "A as Int8 = 128", "A as UInt8 = &h100", "A as String = 5",
      "A as Boolean = 1", "A as Color = &h00FF00", "A as Color = &c12345",
      "A as Double = \"x\"", "A as Integer() = 1", "A as FolderItem = 1", "A as = 1",
      "A = \"unterminated", "A = \"a\"b\"", "A = 1e", "A = 1.5.2", "A as Int32 = 1.5",
  };
  for (const char* text : kRows) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseConstant(text, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

TEST(TypeKind, NamesAreCaseInsensitiveAndArraysWin) {
  struct Row {
    const char* name;
    bool isArray;
    TypeKind kind;
  };
  // Names match whole and in any case, so "Strings" is not String. Integers of other widths, Ptr
  // and the C string types share the kind Integer, while UInt32 and OSType have the kind UInt32. A
  // name with no kind of its own, such as NSViewQVX, is an Object, and so are Variant and Text. An
  // array flag overrides the name.
  constexpr Row kRows[] = {
      {"integer", false, TypeKind::Integer},  {"Integer", false, TypeKind::Integer},
      {"INT64", false, TypeKind::Integer},    {"uint32", false, TypeKind::UInt32},
      {"boolean", false, TypeKind::Boolean},  {"Double", false, TypeKind::Double},
      {"single", false, TypeKind::Single},    {"color", false, TypeKind::Color},
      {"String", false, TypeKind::String},    {"string", true, TypeKind::Array},
      {"integer", true, TypeKind::Array},     {"folderitem", false, TypeKind::Object},
      {"Variant", false, TypeKind::Object},   {"NSViewQVX", false, TypeKind::Object},
      {"dictionary", false, TypeKind::Object}, {"Strings", false, TypeKind::Object},
      {"Int32", false, TypeKind::Integer},    {"uint8", false, TypeKind::Integer},
      {"Byte", false, TypeKind::Integer},     {"Ptr", false, TypeKind::Integer},
      {"Text", false, TypeKind::Object},      {"int32", true, TypeKind::Array},
      {"UInteger", false, TypeKind::Integer}, {"OSType", false, TypeKind::UInt32},
      {"cstring", false, TypeKind::Integer},  {"WString", false, TypeKind::Integer},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KindOf({r.name, r.isArray}), r.kind);
  }
  struct Width {
    const char* name;
    int bits;
    bool isSigned;
  };
  constexpr int kWordBits = 8 * sizeof(void*);  // Integer is a host word
  // The kind Integer does not tell widths apart, so IntegerFormOf has to. The expected width of
  // the host word types changes with the build. NSViewQVX shows the answer for a name that is no
  // integer type: 64 bits, signed, on every target.
  constexpr Width kWidths[] = {{"Integer", kWordBits, true}, {"int32", 32, true}, {"Int16", 16, true},
                               {"INT8", 8, true},     {"UInt8", 8, false}, {"uint16", 16, false},
                               {"UInt64", 64, false}, {"Byte", 8, false},  {"NSViewQVX", 64, true},
                               {"UInteger", kWordBits, false}, {"CString", kWordBits, false},
                               {"wstring", kWordBits, false}};
  for (const Width& w : kWidths) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(IntegerFormOf({w.name, false}).bits, w.bits);
    EXPECT_EQ(IntegerFormOf({w.name, false}).isSigned, w.isSigned);
  }
  // CString and WString both have the kind Integer, so this call is what separates them from
  // numbers and from each other. An array of CString is not itself a text pointer, and String is
  // not one either.
  EXPECT_EQ(TextPointerOf({"cstring", false}), TextPointer::Narrow);
  EXPECT_EQ(TextPointerOf({"WString", false}), TextPointer::Wide);
  EXPECT_EQ(TextPointerOf({"CString", true}), TextPointer::None);
  EXPECT_EQ(TextPointerOf({"String", false}), TextPointer::None);
  // STREQ compares the characters, where EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(KindName(TypeKind::UInt32), "UInt32");
  EXPECT_STREQ(KindName(TypeKind::Array), "Array");
}

}  // namespace
}  // namespace testhost

namespace testhost {
namespace {

// Structures laid out from their fields as this target's C compiler lays out
// the same C structure: the expected sizes are the compiler's own.
namespace layout {
// Where a double is aligned to 8, count ends at 260, ratio moves up to 264 and the size is 272.
// Where it is aligned to 4 the size is 268, which is why the test takes sizeof and not a fixed
// number.
struct Record {  // Name as String * 256, Count as Int32, Ratio as Double
  char name[256];
  int32_t count;
  double ratio;
};
// Needs padding in two places: before wide, and after small so that the size is a multiple of the
// alignment. With 8-byte alignment the fields stand at 0, 8 and 16 and the size is 24, not 18.
struct Mixed {  // Flag as Boolean, Wide as Int64, Small as Int16
  bool flag;
  int64_t wide;
  int16_t small;
};
struct Point {  // X as Int32, Y as Int32
  int32_t x, y;
};
// A nested structure is placed by its own alignment and not by its size. Point has 8 bytes but
// alignment 4, so it starts at 4, scale follows at 12 and the total is 16. Aligning it to 8 would
// give 24.
struct Nested {  // Tag as UInt8, Where as Point, Scale as Single
  uint8_t tag;
  Point where;
  float scale;
};
// A String without a size is a pointer here, unlike the sized one in Record. The three cells take
// 6 bytes, so handle starts at 8 with either pointer size. The total is 32 bytes with 8-byte
// pointers and 20 with 4-byte ones.
struct Words {  // Cells(3) as UInt16, Handle as Ptr, Count as Integer, Name as String
  uint16_t cells[3];
  void* handle;
  intptr_t count;
  void* name;
};
// A sized string is aligned as single characters, so shortName follows ink directly. With an
// 8-byte aligned double it ends at 19, and tail padding brings the size to 24.
struct Tail {  // Ratio as Double, Code as Int8, Ink as Color, Short as String * 3
  double ratio;
  int8_t code;
  uint32_t ink;
  char shortName[3];
};
}  // namespace layout

TEST(StructureLayout, AsTheTargetsCompilerLaysOutTheFields) {
  // Each case pairs field texts with the size and alignment of the C structure that mirrors them.
  // The two have to be changed together, as nothing else links a text to its struct member.
  const struct {
    std::vector<const char*> fields;
    size_t size, align;
  } cases[] = {
      {{"Name as String * 256", "Count as Int32", "Ratio as Double"}, sizeof(layout::Record),
       alignof(layout::Record)},
      {{"Flag as Boolean", "Wide as Int64", "Small as Int16"}, sizeof(layout::Mixed),
       alignof(layout::Mixed)},
      {{"Tag as UInt8", "Where as PointT", "Scale as Single"}, sizeof(layout::Nested),
       alignof(layout::Nested)},
      {{"Cells(3) as UInt16", "Handle as Ptr", "Count as Integer", "Name as String"},
       sizeof(layout::Words), alignof(layout::Words)},
      {{"Ratio as Double", "Code as Int8", "Ink as Color", "Short as String * 3"},
       sizeof(layout::Tail), alignof(layout::Tail)},
      {{"Cells(4000) as UInt8"}, 4000, 1},
  };
  // "PointT" is the one structure the fields may name; anything else is unknown.
  const NamedLayout named = [](std::string_view name, std::string* why) {
    // The field says "PointT" and the lookup compares with "pointt", so a match depends on
    // SameName ignoring case.
    if (SameName(name, "pointt"))
      return std::optional<MemoryLayout>(MemoryLayout{sizeof(layout::Point),
                                                      alignof(layout::Point)});
    *why = "unknown " + std::string(name);
    // Both returns spell out the optional type, because a lambda without a declared return type
    // must deduce the same type from each return.
    return std::optional<MemoryLayout>();
  };
  for (const auto& c : cases) {
    std::vector<StructureField> fields;
    for (const char* text : c.fields) {
      std::string error;
      std::optional<StructureField> f = ParseStructureField(text, &error);
      ASSERT_TRUE(f) << text << ": " << error;
      // The order of the fields is kept, since every offset depends on the fields before it.
      fields.push_back(*f);
    }
    std::string why;
    const std::optional<MemoryLayout> l = StructureLayout(fields, named, &why);
    ASSERT_TRUE(l) << c.fields.front() << ": " << why;
    // Size and alignment are compared, not offsets, so the cases are chosen to make a misplaced
    // field show in the total. The first field's text names the case in a failure.
    EXPECT_EQ(l->size, c.size) << c.fields.front();
    EXPECT_EQ(l->align, c.align) << c.fields.front();
  }
}

TEST(StructureLayout, NamesTheFieldItCannotSize) {
  const NamedLayout none = [](std::string_view name, std::string* why) {
    *why = "no type is named " + std::string(name);
    // This lookup knows no names, so a field with a structure type always fails, and its reason
    // has to reach the caller.
    return std::optional<MemoryLayout>();
  };
  // StructureLayout puts the field's name before the lookup's reason. A field too large by itself
  // is named too: 16777217 bytes is one over the limit. In the last case 4194304 * 4 is exactly
  // 16777216 and still fits; the one byte of Last takes the whole over the limit, and that message
  // names no field.
  const struct {
    std::vector<const char*> fields;
    const char* why;
  } cases[] = {
      {{"Count as Int32", "Where as ElsewhereT"}, "field Where: no type is named ElsewhereT"},
      {{"Cells(16777217) as UInt8"}, "field Cells: more than 16777216 bytes"},
      {{"Cells(4194304) as Int32", "Last as Int8"}, "more than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    std::vector<StructureField> fields;
    // The error pointer may be null when the caller does not want the message. The result is
    // dereferenced at once because the field texts here are all well formed; it is their layout
    // that fails.
    for (const char* text : c.fields) fields.push_back(*ParseStructureField(text, nullptr));
    std::string why;
    EXPECT_FALSE(StructureLayout(fields, none, &why)) << c.fields.front();
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace testhost
