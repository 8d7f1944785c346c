// plugin-host's command line: what each option sets, and the checks that
// options which exclude each other or need another are not given alone.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakehost/fake_host.h"

namespace testhost {

struct Options {
  std::string module;
  std::optional<double> hostVersion;
  bool noVersion = false;
  bool nullLookup = false;
  std::vector<std::pair<fakehost::Service, int>> withheld;  // -1: always
  bool json = false;
  bool html = false;
  bool exercise = false;
  std::string output;  // empty: standard output
  bool help = false;
  // The options that a package's or diff's modules are started with.
  std::vector<std::string> moduleArgs;
  std::optional<std::string> failOn;
  bool exitBits = false;
  std::map<std::string, std::string> hosts, runners;
  std::vector<std::string> files;  // diff: OLD and NEW
  std::vector<std::pair<std::string, std::string>> only, skip;  // (class, member)
  double timeLimit = 10;
  std::string channel;  // a supervised child's shared memory (Windows)
};

bool Withheld(const Options& o, fakehost::Service s);

// args[0] is the program; with diff, args[1] is "diff".
bool ParseArgs(const std::vector<std::string>& args, bool diff, Options* o, std::string* error);

}  // namespace testhost
