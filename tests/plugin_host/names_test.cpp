// Which names inside a package are plain relative paths on every system a
// package is unpacked on: the names that could write elsewhere, or name a
// device or another file, are refused with the reason.
#include <gtest/gtest.h>

#include <string>

#include "base/paths.h"

namespace {

TEST(UnportableName, RefusesWhatCouldLeaveThePackageOrAliasAnotherFile) {
  struct Case {
    std::string name;
    const char* why;  // nullptr: a plain name
  } cases[] = {
      {"CocoaPanels/Build Resources/Linux x86-64/libCocoaPanels.so", nullptr},
      {"CocoaPanels/IDE Resources/Help/", nullptr},
      {"a.b.c/d e/f-g_h (1).txt", nullptr},
      {"Ωmega/modüle.dll", nullptr},
      {"", "empty"},
      {"/etc/passwd", "absolute"},
      {"../x", "'..'"},
      {"a/../../x", "'..'"},
      {"a/./b", "'.'"},
      {"a//b", "empty folder"},
      {"a\\b", "backslash"},
      {"c:/x", "drive"},
      {"Z:/x", "drive"},
      {"C:x", "drive"},
      {"x:ads", "stream"},
      {"a/file.txt:stream", "stream"},
      {std::string("libP.so\0x", 9), "control"},
      {"a\x1b[31mred", "control"},
      {"a\tb", "control"},
      {"a\x7f", "control"},
      {"what?.txt", "refuses"},
      {"a*b", "refuses"},
      {"a<b", "refuses"},
      {"a|b", "refuses"},
      {"a\"b", "refuses"},
      {"nul", "device"},
      {"NUL.txt", "device"},
      {"a/Com1.dll", "device"},
      {"lpt9", "device"},
      {"con .txt", "device"},
      {"CONOUT$", "device"},
      {"COM10", nullptr},
      {"console", nullptr},
      {"name.", "dot or a space"},
      {"name ", "dot or a space"},
      {"folder./x", "dot or a space"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> why = testhost::UnportableName(c.name);
    if (!c.why) {
      EXPECT_FALSE(why) << c.name << ": " << why.value_or("");
    } else {
      ASSERT_TRUE(why) << c.name;
      EXPECT_NE(why->find(c.why), std::string::npos) << c.name << ": " << *why;
    }
  }
}

}  // namespace
