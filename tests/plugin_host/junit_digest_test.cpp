// The package digest (FNV-1a 64 against its published test vectors, and what
// the listing's digest covers) and the JUnit report's escaping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "plugin_host/junit.h"
#include "plugin_host/package_digest.h"

namespace {

TEST(PackageDigest, Fnv1aAsPublished) {
  const struct {
    const char* text;
    uint64_t want;
  } cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
  };
  for (const auto& c : cases) EXPECT_EQ(testhost::Fnv1a(c.text), c.want) << c.text;
}

// Two listings have one digest only when every name, size and byte is the same.
TEST(PackageDigest, ListingCoversNamesAndBytes) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("digest_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  auto file = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  auto digest = [](const std::map<std::string, fs::path>& files) {
    testhost::Tree t;
    t.files = files;
    return testhost::ListingDigest(t);
  };
  const fs::path a = file("a", "one"), b = file("b", "one"), c = file("c", "two");
  const std::string base = digest({{"x/m.so", a}});
  EXPECT_EQ(base.rfind("fnv1a64:", 0), 0u) << base;
  EXPECT_EQ(base.size(), 8u + 16u) << base;
  EXPECT_EQ(digest({{"x/m.so", b}}), base);           // the same bytes elsewhere on disk
  EXPECT_NE(digest({{"x/m.so", c}}), base);           // other bytes
  EXPECT_NE(digest({{"x/n.so", a}}), base);           // another name
  EXPECT_NE(digest({{"x/m.so", a}, {"y", b}}), base);  // one more file
  // Name and bytes do not run into each other: "ab" + "c" is not "a" + "bc".
  const fs::path bc = file("bc", "bc"), cc = file("cc", "c");
  EXPECT_NE(digest({{"ab", cc}}), digest({{"a", bc}}));
  fs::remove_all(dir);
}

TEST(Junit, EscapesWhatXmlCannotHold) {
  const struct {
    std::string text, want;
  } cases[] = {
      {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
      {"tab\tline\n", "tab\tline\n"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[1m", "\\x1b[1m"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},          // UTF-8 kept
      {"bad\xc3", "bad\\xc3"},                 // a sequence cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},     // a surrogate
      {"\xc0\xaf", "\\xc0\\xaf"},              // an overlong form
      {"\xc2\x85", "\\xc2\\x85"},              // a C1 control
      {"cr\r", "cr&#13;"},
  };
  for (const auto& c : cases) EXPECT_EQ(testhost::XmlEscaped(c.text), c.want) << c.text;
}

}  // namespace
