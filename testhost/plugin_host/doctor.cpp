// "plugin-host doctor": for each target, whether its plugin-host runs on this
// machine, and what is missing with the command that installs it.
#include <iostream>

#include "base/json.h"
#include "base/paths.h"
#include "plugin_host/machine.h"
#include "plugin_host/output.h"

namespace testhost {

namespace {

// The per-need text and the closing hint of DoctorText both use this, so they name the same
// command.
constexpr const char* kSetupLine = "plugin-host setup";

// Only needs that are not present go into a row's missing list, while every prefix is listed with
// whether it is made.
Json DoctorJson(const MachineState& m) {
  Json j;
  j["schema"] = 1;
  Json::Array targets;
  for (const TargetNeeds& t : m.targets) {
    Json row;
    row["target"] = t.target->name;
    row["runs"] = t.runs();
    Json::Array missing;
    for (const Need& n : t.needs) {
      if (n.present) continue;
      Json need;
      need["what"] = n.what;
      need["file"] = n.file;
      need["package"] = n.package.empty() ? Json() : Json(n.package);
      // An empty package name marks what setup provides rather than a system package. So package
      // is null exactly when setup is true, and SetupHasWork and DoctorText read the same mark.
      need["setup"] = n.package.empty();
      missing.push_back(need);
    }
    row["missing"] = missing;
    targets.push_back(row);
  }
  j["targets"] = targets;
  Json::Array prefixes;
  for (const PrefixState& p : m.prefixes) {
    Json row;
    row["name"] = p.name;
    row["folder"] = NameOf(p.prefix.folder);
    row["made"] = p.made;
    prefixes.push_back(row);
  }
  j["prefixes"] = prefixes;
  const std::string install = InstallCommand(m, MissingPackages(m));
  // An empty command becomes null, so a reader of the JSON need not treat an empty string as a
  // special case.
  j["install"] = install.empty() ? Json() : Json(install);
  return j;
}

// Whether setup has work that needs no root: arm64 Wine to unpack, a prefix to make.
bool SetupHasWork(const MachineState& m) {
  for (const TargetNeeds& t : m.targets)
    for (const Need& n : t.needs)
      if (!n.present && n.package.empty()) return true;
  for (const PrefixState& p : m.prefixes)
    if (!p.made) return true;
  return false;
}

std::string DoctorText(const MachineState& m) {
  std::string out;
  for (const TargetNeeds& t : m.targets) {
    std::string line = t.target->name;
    // Pads the name to 22 columns, but always by two spaces at least: a name of 9 characters gets
    // 13 spaces, one of 25 ends at column 27, so the result never runs into the name.
    line.resize(std::max<size_t>(line.size() + 2, 22), ' ');
    if (t.runs()) {
      out += line + "ok\n";
      continue;
    }
    std::string missing;
    for (const Need& n : t.needs)
      if (!n.present)
        missing += (missing.empty() ? "" : "; ") + n.what + " (" + n.file + ", " +
                   (n.package.empty() ? std::string(kSetupLine) : "package " + n.package) + ")";
    out += line + "missing: " + missing + "\n";
  }
  for (const PrefixState& p : m.prefixes)
    out += "Wine prefix " + NameOf(p.prefix.folder) +
           (p.made ? ": made\n" : ": not made yet (plugin-host setup makes it, else the first run)\n");
  const std::string install = InstallCommand(m, MissingPackages(m));
  if (!install.empty()) out += "to install what is missing, as root:\n  " + install + "\n";
  // Independent of the install command above: both hints appear when packages are missing and
  // setup has work as well.
  if (SetupHasWork(m)) out += "to prepare what needs no root:\n  " + std::string(kSetupLine) + "\n";
  return out;
}

}  // namespace

int DoctorMain(const std::vector<std::string>& args) {
  bool json = false;
  // Starts at 2, past the program's name and the word doctor.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--json") json = true;
    else return Fail("doctor: unexpected " + args[i] + " (doctor takes --json)");
  }
  const MachineState m = Survey();
  std::cout << (json ? DoctorJson(m).dump(2) + "\n" : DoctorText(m));
  // Flushing first brings out a write error that the buffer still hides, such as a full disk;
  // without it the test below could pass and the output be lost.
  std::cout.flush();
  if (!std::cout) return Fail("doctor: cannot write the standard output");
  // Only the targets decide the status. A prefix not made yet is reported but leaves it 0, as the
  // first run makes one too.
  for (const TargetNeeds& t : m.targets)
    if (!t.runs()) return 1;
  return 0;
}

}  // namespace testhost
