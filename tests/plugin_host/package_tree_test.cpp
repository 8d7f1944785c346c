// Reading a package as untrusted input: which two names inside a package
// name one file on some system it is unpacked on, and why.
#include <gtest/gtest.h>

#include <string>

#include "plugin_host/package_tree.h"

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
    if (c.why && same)
      EXPECT_NE(testhost::AliasWhy(c.a, c.b).find(c.why), std::string::npos)
          << c.a << " | " << c.b << ": " << testhost::AliasWhy(c.a, c.b);
  }
}

}  // namespace
