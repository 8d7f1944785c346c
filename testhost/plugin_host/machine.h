// What this machine needs to run each target's plugin-host, what of it is
// missing, and where that comes from: "plugin-host doctor" says it, and
// "plugin-host setup" prepares it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_host/wine_prefix.h"
#include "sdk/targets.h"

namespace testhost {

// One thing a target's runs need: a file that shows it is there, and the
// Debian 12 package that installs it (empty: setup makes it, without root).
struct Need {
  std::string what;     // "64-bit Wine"
  std::string file;     // what shows it is there
  std::string package;  // "wine64", "qemu-user", "libc6:i386"; empty: plugin-host setup
  bool present = false;
};

struct TargetNeeds {
  const Target* target;
  std::vector<Need> needs;
  bool runs() const;
};

// A Wine prefix of the cache that the targets here use.
struct PrefixState {
  std::string name;  // "wineprefix-x86"
  WinePrefix prefix;
  bool made = false;
};

struct MachineState {
  std::vector<TargetNeeds> targets;  // every row with a runner, in the rows' order
  std::vector<PrefixState> prefixes;
  std::optional<std::filesystem::path> cache;
  // Where setup unpacks arm64 Wine when none is found, and the one found.
  std::optional<std::filesystem::path> sysrootHome, sysroot;
  std::vector<std::string> foreignArchitectures;  // dpkg's
};

// This machine as it is now.
MachineState Survey();

// The missing Debian packages, sorted, each once.
std::vector<std::string> MissingPackages(const MachineState& m);

// The command (as root) that installs `packages`: the architectures dpkg
// does not know yet first; empty when there are none.
std::string InstallCommand(const MachineState& m, const std::vector<std::string>& packages);

// arm64 Wine's Debian packages, unpacked into its sysroot (one list, which
// tools/bootstrap reads too).
std::vector<std::string> WineArm64Packages();

// "plugin-host doctor [--json]" and "plugin-host setup [--print] [--debs DIR]":
// args[1] is the command.
int DoctorMain(const std::vector<std::string>& args);
int SetupMain(const std::vector<std::string>& args);

}  // namespace testhost
