// Reading a package as untrusted input: which two names inside a package
// name one file on some system it is unpacked on, and why.
#include <gtest/gtest.h>

#include <string>

#include "base/paths.h"
#include "plugin_host/package_tree.h"
#include "report/report.h"

namespace {

TEST(AliasKey, NamesThatOneSystemReadsAsOneFile) {
  struct Case {
    std::string a, b;
    const char* why;  // nullptr: two files everywhere
  } cases[] = {
      {"P/libP.so", "P/LIBP.SO", "only in case"},
      {"P/Build Resources/x", "p/build resources/x", "only in case"},
      {"P/libP.so", std::string("P/libP.so\0x", 11), "NUL byte"},
      {"P/libP.so", std::string("P/libP.so\0", 10), "NUL byte"},
      {"P/libP.so", "P/libP.so.", "Windows"},
      {"P/libP.so", "P/libP.so ", "Windows"},
      {"P/libP.so", "P/libP.so. . ", "Windows"},
      {"P/x/libP.so", "P\\x\\libP.so", "Windows"},
      {"P/x/libP.so", "P//x/./libP.so", "Windows"},
      {"P/x./libP.so", "P/x/libP.so", "Windows"},
      {"P/libP.so", "P/libP.sox", nullptr},
      {"P/libP.so", "P/libQ.so", nullptr},
      {"P/a b", "P/ab", nullptr},
      {"P/.so", "P/so", nullptr},
      {"P/x/y", "P/xy", nullptr},
      {"Ωmega/a", "ωmega/a", nullptr},  // only A-Z are folded
  };
  for (const Case& c : cases) {
    const bool same = testhost::AliasKey(c.a) == testhost::AliasKey(c.b);
    EXPECT_EQ(same, c.why != nullptr) << c.a << " | " << c.b;
    if (c.why && same) {
      EXPECT_NE(testhost::AliasWhy(c.a, c.b).find(c.why), std::string::npos)
          << c.a << " | " << c.b << ": " << testhost::AliasWhy(c.a, c.b);
    }
  }
}

// Names shown on a terminal: every control character written out, the
// rest of the name as it is.
TEST(Printable, WritesOutControlCharacters) {
  const struct {
    std::string in;
    bool lines;
    std::string out;
  } cases[] = {
      {"libP.so", false, "libP.so"},
      {"Ωmega/modüle", false, "Ωmega/modüle"},
      {"a\x1b[31mred", false, "a\\x1b[31mred"},
      {std::string("libP.so\0x", 9), false, "libP.so\\x00x"},
      {"a\tb\rc", false, "a\\x09b\\x0dc"},
      {"a\nb", false, "a\\x0ab"},
      {"a\nb", true, "a\nb"},
      {"del\x7f", false, "del\\x7f"},
      {"csi\xc2\x9b" "2J", false, "csi\\u009b2J"},
      {"nbsp\xc2\xa0", false, "nbsp\xc2\xa0"},
      {"back\\slash", false, "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(testhost::Printable(c.in, c.lines), c.out) << c.in;
}

TEST(Printable, AModuleReportShowsRegisteredNamesWrittenOut) {
  testhost::Report r;
  r.module = "m.so";
  testhost::ClassView c;
  c.name = "Evil\x1b]0;title\x07";
  r.surface.classes.push_back(c);
  const std::string text = testhost::ToText(r);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_NE(text.find("Evil\\x1b]0;title\\x07"), std::string::npos) << text;
}

}  // namespace
