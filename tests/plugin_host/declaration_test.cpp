// The declaration parser over a table of declarations as the records carry
// them, and of malformed ones, which must give an error and no result.
#include "declaration.h"

#include <gtest/gtest.h>

#include <string>

namespace testhost {
namespace {

// A compact rendering to compare with: name|params|result, each parameter
// "&" (byref) name:type, "[]" for arrays, "=default".
std::string Render(const Declaration& d) {
  std::string s = d.name + "|";
  for (size_t i = 0; i < d.params.size(); ++i) {
    const Param& p = d.params[i];
    if (i) s += ",";
    s += (p.byref ? "&" : "") + p.name + ":" + p.type.name + (p.type.isArray ? "[]" : "");
    if (p.defaultText) s += "=" + *p.defaultText;
  }
  s += "|";
  if (d.result) s += d.result->name + (d.result->isArray ? "[]" : "");
  return s;
}

struct Good {
  const char* text;
  const char* rendered;
};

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
};

TEST(Declaration, ParsesTheHostForms) {
  for (const Good& g : kGood) {
    SCOPED_TRACE(g.text);
    std::string error;
    auto d = ParseDeclaration(g.text, &error);
    ASSERT_TRUE(d.has_value()) << error;
    EXPECT_EQ(Render(*d), g.rendered);
    EXPECT_TRUE(error.empty());
  }
}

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
};

TEST(Declaration, RejectsMalformedText) {
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseDeclaration(text, &error).has_value());
    EXPECT_NE(error.find(" in \""), std::string::npos) << error;
  }
}

// Every prefix of every good declaration, and every one-character deletion,
// gives either a declaration or an error message (and stays in bounds).
TEST(Declaration, DamagedTextGivesAResultOrAnError) {
  for (const Good& g : kGood) {
    std::string text = g.text;
    for (size_t i = 0; i < text.size(); ++i) {
      for (const std::string& t : {text.substr(0, i), text.substr(0, i) + text.substr(i + 1)}) {
        std::string error;
        bool ok = ParseDeclaration(t, &error).has_value();
        EXPECT_EQ(ok, error.empty()) << t;
      }
    }
  }
  std::string error;
  EXPECT_FALSE(ParseDeclaration("GetColor(byref red as single", &error).has_value());
}

TEST(Constant, ParsesNameAndValue) {
  struct Row {
    const char* text;
    const char* name;
    const char* valueText;
    int64_t value;
  };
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

TEST(Constant, RejectsMalformedText) {
  constexpr const char* kRows[] = {
      "", "NSOKButton", "NSOKButton =", "= 1", "A = 1 2", "A = &h", "A = &hXYZ",
      "A = &h12345678901234567", "A = 9223372036854775808", "A = +1", "A = 1.5",
      "A = \"text\"", "A == 1", "1A = 1",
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
  constexpr Row kRows[] = {
      {"integer", false, TypeKind::Integer},  {"Integer", false, TypeKind::Integer},
      {"INT64", false, TypeKind::Integer},    {"uint32", false, TypeKind::UInt32},
      {"boolean", false, TypeKind::Boolean},  {"Double", false, TypeKind::Double},
      {"single", false, TypeKind::Single},    {"color", false, TypeKind::Color},
      {"String", false, TypeKind::String},    {"string", true, TypeKind::Array},
      {"integer", true, TypeKind::Array},     {"folderitem", false, TypeKind::Object},
      {"Variant", false, TypeKind::Object},   {"NSViewQVX", false, TypeKind::Object},
      {"dictionary", false, TypeKind::Object}, {"Strings", false, TypeKind::Object},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KindOf({r.name, r.isArray}), r.kind);
  }
  EXPECT_STREQ(KindName(TypeKind::UInt32), "UInt32");
  EXPECT_STREQ(KindName(TypeKind::Array), "Array");
}

}  // namespace
}  // namespace testhost
