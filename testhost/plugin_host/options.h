// plugin-host's command line. Every option is one row: its name, whether it
// takes a value, whether package mode and diff hand it on to the modules
// they start, the modes it applies to, and its text and examples in --help.
// The one table serves parsing, that forwarding and the options of --help.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakehost/fake_host.h"

namespace testhost {

struct Options {
  bool diff = false;   // "plugin-host diff OLD NEW"
  std::string module;  // the module or package (not diff)
  std::optional<double> hostVersion;
  bool noVersion = false;
  bool nullLookup = false;
  std::vector<std::pair<fakehost::Service, int>> withheld;  // -1: always
  bool json = false;
  bool html = false;
  bool exercise = false;
  std::string output;  // empty: standard output
  bool help = false;
  bool listChecks = false;
  bool version = false;  // --version
  // The options that a package's or diff's modules are started with.
  std::vector<std::string> moduleArgs;
  std::optional<std::string> failOn;
  bool exitBits = false;
  std::map<std::string, std::string> hosts, runners;
  std::vector<std::string> files;  // diff: OLD and NEW
  // Member patterns: CLASS.MEMBER, CLASS.* or CLASS, in any letter case.
  std::vector<std::string> only, skip;
  double timeLimit = 10;
  std::string channel;  // a supervised child's shared memory (Windows)
  // Package mode and diff: modules started at once (0: one per processor),
  // and what an archive's entries may take unpacked, together.
  size_t jobs = 0;
  std::optional<uint64_t> maxUnpacked;
  // "plugin-host merge REPORT...": the reports are in `files`.
  bool merge = false;
  // Package mode: the targets whose rows run (--targets); empty: all.
  std::set<std::string> targets;
  // Where the JUnit XML report goes (--junit); empty: none.
  std::string junit;
};

// The modes of the command, as bits of a row's `modes`.
enum Mode : unsigned { kModuleMode = 1, kPackageMode = 2, kDiffMode = 4, kMergeMode = 8 };
inline constexpr unsigned kEveryMode = kModuleMode | kPackageMode | kDiffMode;

struct OptionRow {
  const char* name;   // "--host-version"
  const char* value;  // its value as --help names it ("V"), or nil: it takes none
  bool forwarded;     // handed on to the modules that package mode and diff start
  unsigned modes;     // the Mode bits where it applies
  // The error when it is given where it applies in no mode the command can
  // be in; nil: it is accepted there and does nothing.
  const char* elsewhere;
  // Sets what the option says; `value` is empty for one without a value.
  bool (*apply)(std::string_view value, Options* o, std::string* error);
  // Its text in --help, lines joined by '\n' (at most kHelpTextWidth
  // columns each), or the function that writes it from another table; with
  // neither it is not shown there.
  const char* help;
  std::string (*helpFrom)();
  std::array<const char*, 3> examples;  // command lines, shown after "$ "
  const char* alias = nullptr;          // "-h"
};

// Where the options' texts start in --help, and how wide they run.
inline constexpr size_t kHelpTextColumn = 25;
inline constexpr size_t kHelpTextWidth = 52;

// The options, in the order --help shows them.
std::span<const OptionRow> OptionRows();

// `text` broken into lines of at most kHelpTextWidth columns, at spaces.
std::string WrapHelp(std::string_view text);

// The options section of --help: each shown row's name and value, its text
// from kHelpTextColumn on, and its examples.
std::string OptionsHelp(std::span<const OptionRow> rows = OptionRows());

bool Withheld(const Options& o, fakehost::Service s);

// args[0] is the program; args[1] "diff" makes it diff's command line,
// "merge" merge's.
bool ParseArgs(const std::vector<std::string>& args, Options* o, std::string* error,
               std::span<const OptionRow> rows = OptionRows());

}  // namespace testhost
