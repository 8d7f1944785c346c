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

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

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

// Raw deflate streams from zlib (wbits -15): a stored block, fixed and dynamic Huffman codes.
TEST(Inflate, DecodesStoredFixedAndDynamicBlocks) {
  auto stored = FromHex("010600f9ff73746f726564");
  ASSERT_TRUE(testhost::Inflate(stored.data(), stored.size()));
  EXPECT_EQ(Text(*testhost::Inflate(stored.data(), stored.size())), "stored");

  auto fixed = FromHex("4b4c4a4e842100");
  auto out = testhost::Inflate(fixed.data(), fixed.size());
  ASSERT_TRUE(out);
  EXPECT_EQ(Text(*out), "abcabcabcabc");

  auto dynamic = FromHex(
      "95d4c90dc2501004d1542604a69b55a4e104586c763e18cce2e821008454f7ba3d7557db3aaedd6e7588655b9e"
      "e768ca2b06b1ef4e975b9447ddc6fd1b1c17fd3bd665338fea479e2c17cbcdf221cb472c1fb37cc2f229cb6790"
      "89b242d784b0096513d226b44d889b5037216f425f415fd1dd425f415f415f415f415f415f415f415f435f435f"
      "d36386be86be86be86be86be86befee3fb01");
  EXPECT_EQ((dynamic[0] >> 1) & 3, 2) << "the stream uses dynamic codes";
  out = testhost::Inflate(dynamic.data(), dynamic.size());
  ASSERT_TRUE(out);
  std::string want;
  for (int i = 0; i < 40; ++i)
    want += "The quick brown fox " + std::to_string(i) + " jumps over the lazy dog; ";
  EXPECT_EQ(Text(*out), want);
  EXPECT_EQ(testhost::Crc32(out->data(), out->size()), 0x13a99476u);
}

TEST(Inflate, RefusesDamagedStreams) {
  auto fixed = FromHex("4b4c4a4e842100");
  for (size_t cut = 0; cut < fixed.size(); ++cut)
    EXPECT_FALSE(testhost::Inflate(fixed.data(), cut)) << "cut at " << cut;
  // A stored block whose length and its complement disagree.
  auto bad = FromHex("010600f9fe73746f726564");
  EXPECT_FALSE(testhost::Inflate(bad.data(), bad.size()));
  // Block type 3 does not exist.
  const uint8_t reserved[] = {0x07, 0x00};
  EXPECT_FALSE(testhost::Inflate(reserved, sizeof reserved));
  // A fixed-code match reaching back before the start: length 3, distance 1, nothing before.
  const uint8_t far[] = {0x03, 0x02, 0x00};
  EXPECT_FALSE(testhost::Inflate(far, sizeof far));
}

TEST(Crc32, IsTheZipCheckValue) {
  const std::string s = "123456789";
  EXPECT_EQ(testhost::Crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0xCBF43926u);
}

// A zip archive of one stored entry "a.txt" holding "hi\n", by hand.
std::vector<uint8_t> TinyZip(uint32_t crc) {
  std::vector<uint8_t> z;
  auto u16 = [&](uint16_t v) { z.push_back(v & 0xFF), z.push_back(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  auto str = [&](const std::string& s) { z.insert(z.end(), s.begin(), s.end()); };
  u32(0x04034b50), u16(20), u16(0), u16(0), u16(0), u16(0), u32(crc), u32(3), u32(3), u16(5),
      u16(0), str("a.txt"), str("hi\n");
  const uint32_t dir = static_cast<uint32_t>(z.size());
  u32(0x02014b50), u16(20), u16(20), u16(0), u16(0), u16(0), u16(0), u32(crc), u32(3), u32(3),
      u16(5), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0), str("a.txt");
  const uint32_t dirSize = static_cast<uint32_t>(z.size()) - dir;
  u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(dirSize), u32(dir), u16(0);
  return z;
}

TEST(ReadZip, ReadsEntriesAndChecksTheirCrc) {
  std::string error;
  auto entries = testhost::ReadZip(TinyZip(0xed6f7a7au), &error);  // crc32("hi\n")
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "a.txt");
  EXPECT_EQ(Text((*entries)[0].data), "hi\n");
  EXPECT_FALSE(testhost::ReadZip(TinyZip(0x12345678u), &error));
  EXPECT_NE(error.find("CRC-32"), std::string::npos) << error;
  std::vector<uint8_t> cut = TinyZip(0xed6f7a7au);
  cut.resize(cut.size() - 30);
  EXPECT_FALSE(testhost::ReadZip(cut, &error));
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

}  // namespace
