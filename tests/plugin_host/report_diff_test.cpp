// What diff and package mode compare: declarations as the language reads
// them, what depends on the target's layout or C runtime, and records of
// functions, one line per function. Each case is two hand-made reports and
// the lines the rules give for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_read.h"
#include "report/report_diff.h"

namespace {

using testhost::Across;
using testhost::Json;

// An ASSERT macro returns without a value and so does not compile in a function that returns one;
// hence EXPECT here. Text that does not parse fails the test with the parser's error and the text
// itself, and the caller goes on with a default Json.
Json Report(const std::string& text) {
  std::string error;
  std::optional<Json> j = testhost::ParseJson(text, &error);
  EXPECT_TRUE(j) << error << ": " << text;
  return j ? *j : Json();
}

// One class C holding `members` (JSON of its fields after the name).
std::string ClassWith(const std::string& members, const char* target = "linux-x86-64") {
  // The object of class C is still open here, after its name and a comma, so members must bring at
  // least one field and no leading comma: "dataSize": 8 fits, an empty string would leave broken
  // JSON. pointerBytes stays 8 whatever target is passed. The raw strings in these tests carry the
  // delimiter j because a declaration such as "Fill(f as Double)" holds a parenthesis followed by
  // a quote, which would end a plain raw string.
  return std::string(R"j({"target": ")j") + target + R"j(", "pointerBytes": 8, "classes": [{"name": "C", )j" +
         members + "}]}";
}

// The order of before and after decides whether a declaration found in only one of them counts as
// removed or added. An empty want is a claim of its own: the two reports differ in text, yet the
// rules give no line.
struct Case {
  const char* what;
  std::string before, after;
  Across across;
  std::vector<std::string> want;
};

// Keeps the order Compare returns. The vectors are then compared whole, so a case pins the number,
// order and exact wording of its lines.
std::vector<std::string> Lines(const Case& c) {
  std::vector<std::string> got;
  for (const testhost::Change& ch : testhost::Compare(Report(c.before), Report(c.after), c.across))
    got.push_back(testhost::ChangeLine(ch));
  return got;
}

TEST(Compare, WhatXojoCodeSees) {
  const Across R = Across::Releases, T = Across::Targets;
  // With "direct" as getter and setter, parameter is an offset: 8 -> 16 gives an internal line
  // across releases and none across targets. Where the getter is "fn#1" the same field is an
  // ordinary value, and 1 -> 2 is breaking even across targets.
  const std::string direct8 =
      R"j("properties": [{"name": "P", "type": "Integer", "getter": "direct", "setter": "direct", "parameter": 8}])j";
  const std::string direct16 =
      R"j("properties": [{"name": "P", "type": "Integer", "getter": "direct", "setter": "direct", "parameter": 16}])j";
  // Functions count by being there or not, whatever their number. Against engineLater,
  // closeDatabase goes from fn#1 to fn#5 and gives no line, commit goes from fn#2 to "nil" and is
  // removed, rollback goes from "nil" to fn#6 and is added.
  const std::string engine = R"j({"databaseEngines": [{"flags": 9, "functions":
      {"closeDatabase": "fn#1", "commit": "fn#2", "rollback": "nil"}}]})j";
  const std::string engineLater = R"j({"databaseEngines": [{"flags": 9, "functions":
      {"closeDatabase": "fn#5", "commit": "nil", "rollback": "fn#6"}}]})j";
  // Begins with a comma and closes the outermost object, so it is JSON only after the text
  // withAnswer builds.
  const std::string answer5 = R"j(, "exercise": [{"class": "C", "member": "Roll", "call": "method",
      "result": {"type": "Integer", "value": 5}}]})j";
  // Differs from answer5 only in the value. From linux-x86-64 to windows-x86-64 the change is
  // internal across releases and gives no line across targets, as the two C runtimes may answer
  // differently. From linux-x86-64 to linux-x86 it is breaking across targets.
  const std::string answer7 = R"j(, "exercise": [{"class": "C", "member": "Roll", "call": "method",
      "result": {"type": "Integer", "value": 7}}]})j";
  // Leaves the outermost object open after the classes array; answer has to bring the closing
  // brace. The method and its function are the same in every report built here, so only the target
  // and the answer differ between two of them.
  auto withAnswer = [](const char* target, const std::string& answer) {
    return std::string(R"j({"target": ")j") + target + R"j(", "pointerBytes": 8, "classes": [{"name": "C",
        "methods": [{"declaration": "Roll as Integer", "function": "fn#1"}]}])j" + answer;
  };
  // A Variant answered: a structure's layout (size, bytes) differs by target.
  auto variant = [](const std::string& v) {
    // The closing text ends, in this order, the value, the result, the exercise entry, the array
    // and the whole report.
    return R"j(, "exercise": [{"class": "C", "member": "Roll", "call": "method", "result": {"type": "Object",
        "value": {"handle": "object", "class": "Variant", "variant": )j" + v + "}}}]}";
  };
  // point8 and point16 differ in size and bytes but not in type, which is what a layout change
  // looks like. An Int32 in the same place going from 5 to 7 is breaking across targets, so only
  // the layout is left out of that comparison, not the Variant.
  const std::string point8 = variant(R"j({"type": "Structure", "size": 8, "bytes": "0300000004000000"})j");
  const std::string point16 =
      variant(R"j({"type": "Structure", "size": 16, "bytes": "03000000000000000400000000000000"})j");
  // Expected lines are padded into columns: the severity takes 12 characters ("breaking" and 4
  // spaces, "compatible" and 2) and the kind of change 9 ("changed" and 2, "added" and 4). JSON
  // inside a line has its keys in alphabetical order, not in the order of the input: a Variant
  // written as handle, class, variant is expected as class, handle, variant. Declarations are
  // quoted as the before report spells them when they changed.
  const Case cases[] = {
      {"a structure's layout in a Variant, across targets", withAnswer("linux-x86", point8),
       withAnswer("linux-x86-64", point16), T, {}},
      {"a structure's layout in a Variant, across releases", withAnswer("linux-x86-64", point8),
       withAnswer("linux-x86-64", point16), R,
       {"internal    changed  answer of C.Roll (method): result {\"type\": \"Object\", \"value\": "
        "{\"class\": \"Variant\", \"handle\": \"object\", \"variant\": {\"bytes\": \"0300000004000000\", "
        "\"size\": 8, \"type\": \"Structure\"}}} -> {\"type\": \"Object\", \"value\": {\"class\": "
        "\"Variant\", \"handle\": \"object\", \"variant\": {\"bytes\": "
        "\"03000000000000000400000000000000\", \"size\": 16, \"type\": \"Structure\"}}}"}},
      {"a Variant's value, across targets", withAnswer("linux-x86", variant(R"j({"type": "Int32", "value": 5})j")),
       withAnswer("linux-x86-64", variant(R"j({"type": "Int32", "value": 7})j")), T,
       {"breaking    changed  answer of C.Roll (method): result {\"type\": \"Object\", \"value\": "
        "{\"class\": \"Variant\", \"handle\": \"object\", \"variant\": {\"type\": \"Int32\", "
        "\"value\": 5}}} -> {\"type\": \"Object\", \"value\": {\"class\": \"Variant\", \"handle\": "
        "\"object\", \"variant\": {\"type\": \"Int32\", \"value\": 7}}}"}},
      {"letter case and spacing", ClassWith(R"j("methods": [{"declaration": "Fill(f as Double)"}])j"),
       ClassWith(R"j("methods": [{"declaration": "fill( f  AS double )"}])j"), R, {}},
      {"a parameter renamed", ClassWith(R"j("methods": [{"declaration": "Fill(f as Double)"}])j"),
       ClassWith(R"j("methods": [{"declaration": "Fill(fraction as Double)"}])j"), R, {}},
      {"a class name in another case", R"j({"classes": [{"name": "GaugeQVX", "superclass": "Canvas"}]})j",
       R"j({"classes": [{"name": "gaugeqvx", "superclass": "canvas"}]})j", R, {}},
      {"a property's type in another case",
       ClassWith(R"j("properties": [{"name": "Level", "type": "integer"}])j"),
       ClassWith(R"j("properties": [{"name": "level", "type": "Integer"}])j"), R, {}},
      {"a return type", ClassWith(R"j("methods": [{"declaration": "Level as Integer"}])j"),
       ClassWith(R"j("methods": [{"declaration": "Level as Int64"}])j"), R,
       {"breaking    changed  class C, method \"Level as Integer\": return type \"Integer\" -> \"Int64\""}},
      {"a parameter's type", ClassWith(R"j("methods": [{"declaration": "Fill(f as Double)"}])j"),
       ClassWith(R"j("methods": [{"declaration": "Fill(f as Single)"}])j"), R,
       {"breaking    changed  class C, method \"Fill(f as Double)\": parameter 1 \"f as Double\" -> "
        "\"f as Single\""}},
      {"an event's parameter passed ByRef",
       ClassWith(R"j("events": [{"declaration": "Moved(x as Integer)"}])j"),
       ClassWith(R"j("events": [{"declaration": "Moved(ByRef x as Integer)"}])j"), R,
       {"breaking    changed  class C, event \"Moved(x as Integer)\": parameter 1 \"x as Integer\" -> "
        "\"ByRef x as Integer\""}},
      {"one overload of two removed",
       ClassWith(R"j("methods": [{"declaration": "F(a as Integer)"}, {"declaration": "F(a as String)"}])j"),
       ClassWith(R"j("methods": [{"declaration": "F(a as String)"}])j"), R,
       {"breaking    removed  class C, method \"F(a as Integer)\""}},
      {"a parameter added", ClassWith(R"j("methods": [{"declaration": "F(a as Integer)"}])j"),
       ClassWith(R"j("methods": [{"declaration": "F(a as Integer, b as Integer)"}])j"), R,
       {"breaking    removed  class C, method \"F(a as Integer)\"",
        "compatible  added    class C, method \"F(a as Integer, b as Integer)\""}},
      {"a typed constant's value",
       ClassWith(R"j("constants": [{"name": "kMax", "type": "Int32", "value": 2, "declaration": "kMax as Int32 = 2"}])j"),
       ClassWith(R"j("constants": [{"name": "kMax", "type": "Int32", "value": 3, "declaration": "kMax as Int32 = 3"}])j"),
       R, {"breaking    changed  class C, constant \"kMax\": value 2 -> 3"}},
      {"a data size, across releases", ClassWith(R"j("dataSize": 8)j"), ClassWith(R"j("dataSize": 16)j"), R,
       {"internal    changed  class C: dataSize 8 -> 16"}},
      {"a data size, across targets", ClassWith(R"j("dataSize": 8)j"), ClassWith(R"j("dataSize": 4)j"), T, {}},
      {"a host-stored offset, across releases", ClassWith(direct8), ClassWith(direct16), R,
       {"internal    changed  class C, property \"P\": parameter 8 -> 16"}},
      {"a host-stored offset, across targets", ClassWith(direct8), ClassWith(direct16), T, {}},
      {"a getter's parameter is no offset",
       ClassWith(R"j("properties": [{"name": "P", "getter": "fn#1", "setter": "nil", "parameter": 1}])j"),
       ClassWith(R"j("properties": [{"name": "P", "getter": "fn#1", "setter": "nil", "parameter": 2}])j"), T,
       {"breaking    changed  class C, property \"P\": parameter 1 -> 2"}},
      {"a superclass, across targets", ClassWith(R"j("superclass": "A", "dataSize": 8)j"),
       ClassWith(R"j("superclass": "B", "dataSize": 4)j"), T,
       {"breaking    changed  class C: superclass \"A\" -> \"B\""}},
      {"an engine's functions, one line each, numbered from 1", engine, engineLater, R,
       {"breaking    removed  database engine #1, function \"commit\"",
        "compatible  added    database engine #1, function \"rollback\""}},
      {"an answer of two C runtimes, across releases", withAnswer("linux-x86-64", answer5),
       withAnswer("windows-x86-64", answer7), R,
       {"internal    changed  answer of C.Roll (method): result {\"type\": \"Integer\", \"value\": 5} -> "
        "{\"type\": \"Integer\", \"value\": 7}"}},
      {"an answer of two C runtimes, across targets", withAnswer("linux-x86-64", answer5),
       withAnswer("windows-x86-64", answer7), T, {}},
      {"an answer of one C runtime, across targets", withAnswer("linux-x86-64", answer5),
       withAnswer("linux-x86", answer7), T,
       {"breaking    changed  answer of C.Roll (method): result {\"type\": \"Integer\", \"value\": 5} -> "
        "{\"type\": \"Integer\", \"value\": 7}"}},
  };
  // EXPECT lets the remaining rows run after one fails; what tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(Lines(c), c.want) << c.what;
}

TEST(Compare, NamesTwoTargets) {
  const Json a = Report(R"j({"target": "linux-x86"})j"), b = Report(R"j({"target": "linux-x86-64"})j");
  // The pair follows the order of the arguments, first report first.
  const auto two = testhost::TwoTargets(a, b);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->first, "linux-x86");
  EXPECT_EQ(two->second, "linux-x86-64");
  // One target on both sides is no pair, and neither is a report that names no target, as below.
  EXPECT_FALSE(testhost::TwoTargets(a, a));
  EXPECT_FALSE(testhost::TwoTargets(a, Report("{}")));
}

TEST(Compare, AnInternalChangeReadBackFromItsJson) {
  testhost::Change c;
  // The struct holds a flag where the JSON holds a severity word, so reading back has to turn
  // "internal" into the flag again. If that were lost, the line below would start with another
  // severity.
  c.internal = true;
  c.change = "changed";
  c.where = "class C";
  c.field = "dataSize";
  c.before = 8;
  c.after = 16;
  const Json j = testhost::ChangeJson(c);
  EXPECT_EQ(j.at("severity").string(), "internal");
  // Goes through ChangeFromJson, so where, field and both numbers must survive the round trip too.
  EXPECT_EQ(testhost::ChangeLine(testhost::ChangeFromJson(j)), "internal    changed  class C: dataSize 8 -> 16");
}

}  // namespace
