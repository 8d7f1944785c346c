// plugin-host's options as rows: one table parses the command line, hands
// options on to the modules that package mode and diff start, and writes
// the options of --help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_host/options.h"

namespace {

using testhost::OptionRow;
using testhost::Options;

std::string frobbed;
bool SetFrob(std::string_view value, Options*, std::string*) {
  frobbed = std::string(value);
  return true;
}

std::vector<OptionRow> WithFrob(bool forwarded) {
  std::vector<OptionRow> rows(testhost::OptionRows().begin(), testhost::OptionRows().end());
  rows.push_back({"--frob", "N", forwarded, testhost::kEveryMode, nullptr, SetFrob,
                  "frob N times", nullptr, {"plugin-host m.so --frob 3"}});
  return rows;
}

bool Parse(const std::vector<std::string>& args, Options* o, std::string* error,
           std::span<const OptionRow> rows = testhost::OptionRows()) {
  std::vector<std::string> all{"plugin-host"};
  all.insert(all.end(), args.begin(), args.end());
  return testhost::ParseArgs(all, o, error, rows);
}

TEST(OptionRows, ARowAddedIsParsedForwardedAndShown) {
  for (bool forwarded : {true, false}) {
    const std::vector<OptionRow> rows = WithFrob(forwarded);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"p.xojo_plugin", "--frob", "3"},
          std::vector<std::string>{"p.xojo_plugin", "--frob=3"}}) {
      Options o;
      std::string error;
      frobbed.clear();
      ASSERT_TRUE(Parse(args, &o, &error, rows)) << error;
      EXPECT_EQ(frobbed, "3");
      EXPECT_EQ(o.module, "p.xojo_plugin");
      const std::vector<std::string> want =
          forwarded ? std::vector<std::string>{"--frob", "3"} : std::vector<std::string>{};
      EXPECT_EQ(o.moduleArgs, want);
    }
    Options o;
    std::string error;
    EXPECT_FALSE(Parse({"p.xojo_plugin", "--frob"}, &o, &error, rows));
    EXPECT_EQ(error, "--frob needs a value (see --help)");
    const std::string help = testhost::OptionsHelp(rows);
    EXPECT_NE(help.find("\n  --frob N               frob N times\n"
                        "      $ plugin-host m.so --frob 3\n"),
              std::string::npos)
        << help;
  }
  // Without its row it is no option.
  Options o;
  std::string error;
  EXPECT_FALSE(Parse({"p.xojo_plugin", "--frob", "3"}, &o, &error));
  EXPECT_EQ(error, "unknown option --frob (see --help)");
  EXPECT_EQ(testhost::OptionsHelp().find("--frob"), std::string::npos);
}

// Package mode and diff start their modules with these, as given, and with
// none of the options that are their own.
TEST(OptionRows, ModulesAreStartedWithTheForwardedOnes) {
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"p.xojo_plugin", "--json", "--host-version=2019.02", "--withhold",
                     "REALUnlockObject:1", "--output", "out.json", "--null-lookup", "--exercise",
                     "--only", "A.b", "--skip=A.c", "--fail-on", "all", "--host",
                     "linux-arm=h", "--runner", "linux-arm=q", "--time-limit", "2"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.moduleArgs,
            (std::vector<std::string>{"--host-version", "2019.02", "--withhold",
                                      "REALUnlockObject:1", "--null-lookup", "--exercise",
                                      "--only", "A.b", "--skip", "A.c", "--time-limit", "2"}));
  Options n;
  ASSERT_TRUE(Parse({"diff", "a.json", "b.json", "--no-version"}, &n, &error)) << error;
  EXPECT_EQ(n.moduleArgs, std::vector<std::string>{"--no-version"});
  EXPECT_EQ(n.files, (std::vector<std::string>{"a.json", "b.json"}));
}

// The name and value, the text from column 25 with its lines under one
// another, then the examples; a row without text is not shown.
TEST(OptionRows, HelpLaysOutEachRow) {
  const OptionRow rows[] = {
      {"--alpha", nullptr, false, testhost::kEveryMode, nullptr, SetFrob, "one line", nullptr,
       {"plugin-host m.so --alpha"}},
      {"--beta", "SERVICE[:N]", false, testhost::kEveryMode, nullptr, SetFrob,
       "first line\nsecond line", nullptr, {"plugin-host m.so --beta X", "plugin-host --beta Y"}},
      {"--gamma", "G", false, testhost::kEveryMode, nullptr, SetFrob, nullptr, nullptr, {}},
  };
  EXPECT_EQ(testhost::OptionsHelp(rows),
            "  --alpha                one line\n"
            "      $ plugin-host m.so --alpha\n"
            "  --beta SERVICE[:N]     first line\n"
            "                         second line\n"
            "      $ plugin-host m.so --beta X\n"
            "      $ plugin-host --beta Y\n");
}

// An option given where it applies in no mode is refused with its row's
// words; one that only does nothing there is accepted.
TEST(OptionRows, RefusedWhereNoModeTakesThem) {
  const struct {
    std::vector<std::string> args;
    const char* error;  // nil: accepted
  } cases[] = {
      {{"m.so", "--exit-bits"}, "--exit-bits is an option of diff"},
      {{"diff", "a.json", "b.json", "--exit-bits"}, nullptr},
      {{"diff", "a.json", "b.json", "--html"}, "diff prints text or --json"},
      {{"m.so", "--html"}, nullptr},
      {{"m.so", "--host", "linux-arm=h"}, nullptr},
      {{"diff", "a.json", "--exit-bits"},
       "diff needs two: OLD and NEW (JSON reports, modules or packages)"},
      {{"m.so", "--only", "A.b"}, "--only and --skip select members of --exercise"},
      {{"diff", "a.json", "b.json", "--only", "A.b"}, nullptr},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    const bool ok = Parse(c.args, &o, &error);
    EXPECT_EQ(ok, c.error == nullptr) << c.args.back() << ": " << error;
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
}

}  // namespace
