// The parts package mode and diff rest on: the deflate decoder and zip
// reader (checked against streams made by zlib), the JSON reader, and the
// comparison of two reports; and the Windows command line's splitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_read.h"
#include "base/paths.h"
#include "report/report_diff.h"
#include "base/zip_read.h"

namespace {

// The C runtime's documented examples of how a command line becomes argv,
// and the forms plugin-host's own callers use: quoted Unicode paths, empty
// arguments, a quoted program name.
TEST(CommandLine, SplitsAsTheCRuntimeDoes) {
  using V = std::vector<std::wstring>;
  const struct {
    const wchar_t* line;
    V args;
  } cases[] = {
      {LR"(p "a b c" d e)", {L"p", L"a b c", L"d", L"e"}},
      {LR"(p "ab\"c" "\\" d)", {L"p", LR"(ab"c)", LR"(\)", L"d"}},
      {LR"(p a\\\b d"e f"g h)", {L"p", LR"(a\\\b)", L"de fg", L"h"}},
      {LR"(p a\\\"b c d)", {L"p", LR"(a\"b)", L"c", L"d"}},
      {LR"(p a\\\\"b c" d e)", {L"p", LR"(a\\b c)", L"d", L"e"}},
      {LR"(p a"b"" c d)", {L"p", LR"(ab" c d)"}},
      {LR"("C:\Program Files\ph.exe" x)", {LR"(C:\Program Files\ph.exe)", L"x"}},
      {L"p \"\u03a9mega dir/mod\u00fcle.dll\" --json", {L"p", L"\u03a9mega dir/mod\u00fcle.dll", L"--json"}},
      {L"p \"\" x\t ", {L"p", L"", L"x"}},
      {L"p", {L"p"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(testhost::SplitCommandLine(cases[i].line), cases[i].args) << "case " << i;
}

TEST(Crc32, IsTheZipCheckValue) {
  const std::string s = "123456789";
  EXPECT_EQ(testhost::Crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0xCBF43926u);
}

TEST(ParseJson, ReadsWhatTheWriterWrites) {
  testhost::Json j;
  j["name"] = "Ω \"quoted\"\n";
  j["n"] = -42;
  j["d"] = 2.5;
  j["list"] = testhost::Json::Array{true, nullptr, "x"};
  j["nested"]["k"] = testhost::Json::Array{};
  std::string error;
  auto back = testhost::ParseJson(j.dump(2), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(*back == j);
  auto pair = testhost::ParseJson("\"\\ud83d\\ude00\\u00e9\"", &error);
  ASSERT_TRUE(pair) << error;
  EXPECT_EQ(pair->string(), "\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(ParseJson, RefusesMalformedText) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "\"open", "[1] x", "nul", "01x",
                          "{\"a\":\"\\q\"}"}) {
    std::string error;
    EXPECT_FALSE(testhost::ParseJson(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  std::string deep(5000, '[');
  std::string error;
  EXPECT_FALSE(testhost::ParseJson(deep, &error));
  EXPECT_NE(error.find("deeply"), std::string::npos) << error;
}

testhost::Json Report(const char* text) {
  std::string error;
  auto j = testhost::ParseJson(text, &error);
  EXPECT_TRUE(j) << error;
  return j ? *j : testhost::Json();
}

TEST(Compare, SetsAsideWhatDiffersByTargetAndBuild) {
  // The same surface read by a 64-bit and a 32-bit plugin-host of two builds.
  auto a = Report(R"({"module": "a.so", "target": "linux-x86-64", "pointerBytes": 8,
    "functions": [{"id": "fn#1", "offset": "+0x10"}],
    "classes": [{"name": "C", "last": "0xffffffffffffffff", "nonZeroWords": ["+0x78"],
                 "methods": [{"declaration": "f", "function": "fn#1"}]}]})");
  auto b = Report(R"({"module": "b.dll", "target": "windows-x86", "pointerBytes": 4,
    "functions": [{"id": "fn#5", "offset": "+0x99"}],
    "classes": [{"name": "C", "last": "0xffffffff", "nonZeroWords": ["+0x3c"],
                 "methods": [{"declaration": "f", "function": "fn#5"}]}]})");
  EXPECT_TRUE(testhost::Compare(a, b).empty());
}

TEST(Compare, NamesEveryChangeWithItsSeverity) {
  auto a = Report(R"({"classes": [{"name": "C", "methods": [
    {"declaration": "f", "function": "fn#1"}, {"declaration": "g", "function": "nil"}]}]})");
  auto b = Report(R"({"classes": [{"name": "C", "methods": [
    {"declaration": "g", "function": "fn#2"}, {"declaration": "h", "function": "nil"}]}],
    "controls": [{"name": "K"}]})");
  std::vector<std::string> got;
  for (const testhost::Change& c : testhost::Compare(a, b)) got.push_back(testhost::ChangeLine(c));
  const std::vector<std::string> want = {
      "breaking    removed  class C, method \"f\"",
      "breaking    changed  class C, method \"g\": function \"nil\" -> \"function\"",
      "compatible  added    class C, method \"h\"",
      "compatible  added    control K"};
  EXPECT_EQ(got, want);
}

// Reports read from files hold anything JSON holds: where a report's parts
// are not what plugin-host writes, they are compared as far as they go and
// never end the comparison.
TEST(Compare, TakesAnyJsonForAReport) {
  const struct {
    const char *before, *after;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"exercise": [1]})", R"({"exercise": [1]})", {}},
      {R"({"exercise": [null, "x", []]})", R"({"exercise": [true]})", {}},
      {R"({"exercise": [1, {"class": "C", "member": "m", "call": "getter", "result": 1}]})",
       R"({"exercise": [{"class": "C", "member": "m", "call": "getter", "result": 2}, "x"]})",
       {"breaking    changed  answer of C.m (getter): result 1 -> 2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const testhost::Change& ch : testhost::Compare(Report(c.before), Report(c.after)))
      got.push_back(testhost::ChangeLine(ch));
    EXPECT_EQ(got, c.want) << c.before << " -> " << c.after;
  }
}

}  // namespace
