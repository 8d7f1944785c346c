// "plugin-host setup": prepares what doctor finds missing. Without root: arm64
// Wine unpacked from Debian's packages into the cache, and the cache's Wine
// prefixes made. With root it also installs the missing system packages;
// with --print, or without root, it prints the command instead. Run again it
// does nothing and says so.
#include <fstream>
#include <iostream>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/paths.h"
#include "base/process.h"
#include "plugin_host/machine.h"
#include "plugin_host/output.h"

namespace testhost {

namespace fs = std::filesystem;

namespace {

void Say(const std::string& line) { std::cout << "plugin-host setup: " << line << std::endl; }

// What a failed command said last, or how it ended.
std::string LastWords(const ProcessResult& r) {
  if (!r.started) return r.error;
  std::string said;
  for (const std::string* text : {&r.out, &r.err}) {
    size_t at = 0;
    while (at < text->size()) {
      size_t end = text->find('\n', at);
      if (end == std::string::npos) end = text->size();
      if (end > at) said = text->substr(at, end - at);
      at = end + 1;
    }
  }
  return said.empty() ? "exit " + std::to_string(r.exitCode) : said;
}

ProcessResult Run(const std::vector<std::string>& cmd, double seconds = 1800) {
  RunLimits limits;
  limits.seconds = seconds;
  limits.jobs = 1;
  return RunAll({cmd}, limits)[0];
}

bool Succeeded(const ProcessResult& r) { return r.started && !r.timedOut && r.exitCode == 0; }

bool IsRoot() {
#ifndef _WIN32
  return geteuid() == 0;
#else
  return false;
#endif
}

// The .deb files of arm64 Wine's packages: from `debs` (a folder of them, as
// apt-get download leaves them), else fetched into `fetched` from the
// distribution's archive.
bool FindDebs(const std::optional<std::string>& debs, const fs::path& fetched,
              std::vector<fs::path>* files, std::string* why) {
  const std::vector<std::string> packages = WineArm64Packages();
  fs::path folder = fetched;
  std::error_code ec;
  if (debs) {
    folder = PathOf(*debs);
  } else {
    fs::remove_all(fetched, ec);
    fs::create_directories(fetched, ec);
    std::vector<std::string> cmd{"sh", "-c", "cd \"$1\" && shift && exec apt-get download -q \"$@\"",
                                 "sh", NameOf(fetched)};
    for (const std::string& p : packages) cmd.push_back(p + ":arm64");
    const ProcessResult r = Run(cmd);
    if (!Succeeded(r)) {
      *why = "cannot fetch arm64 Wine from the distribution's archive (apt-get download): " +
             LastWords(r);
      return false;
    }
  }
  for (const std::string& p : packages) {
    std::optional<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(p + "_", 0) == 0 && name.size() > 10 &&
          name.compare(name.size() - 10, 10, "_arm64.deb") == 0)
        found = e.path();
    }
    if (!found) {
      *why = "no " + p + "_*_arm64.deb in " + NameOf(folder);
      return false;
    }
    files->push_back(*found);
  }
  return true;
}

bool WriteScript(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
  std::error_code ec;
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec, ec);
  return !ec;
}

// arm64 Wine unpacked into `home` (in a folder beside it, renamed when
// whole), with the two scripts that run its server and every process it
// starts under qemu, as the build's own sysroot has them.
bool UnpackWineArm64(const fs::path& home, const std::string& qemu,
                     const std::optional<std::string>& debs, std::string* why) {
  std::vector<fs::path> files;
  const fs::path fetched = PathOf(NameOf(home) + ".debs");
  if (!FindDebs(debs, fetched, &files, why)) return false;
  const fs::path part = PathOf(NameOf(home) + ".part");
  std::error_code ec;
  fs::remove_all(part, ec);
  fs::create_directories(part, ec);
  for (const fs::path& deb : files) {
    const ProcessResult r = Run({"dpkg", "-x", NameOf(deb), NameOf(part)});
    if (!Succeeded(r)) {
      *why = "cannot unpack " + NameOf(deb) + " (dpkg -x): " + LastWords(r);
      return false;
    }
  }
  const fs::path lib = part / "usr/lib/wine";
  if (!WriteScript(lib / "wineserver", "#!/bin/sh\nexec " + qemu + " " +
                                           NameOf(home / "usr/lib/wine/wineserver64") +
                                           " -p30 \"$@\"\n") ||
      !WriteScript(lib / "wine64-preloader", "#!/bin/sh\nexec " + qemu + " \"$@\"\n")) {
    *why = "cannot write the scripts of " + NameOf(lib);
    return false;
  }
  std::string mark;
  for (const std::string& p : WineArm64Packages()) mark += p + " ";
  std::ofstream(part / ".installed") << mark << "wrappers-3\n";
  fs::remove_all(home, ec);
  fs::rename(part, home, ec);
  if (ec) {
    *why = "cannot rename " + NameOf(part) + " to " + NameOf(home) + ": " + ec.message();
    return false;
  }
  if (!debs) fs::remove_all(fetched, ec);
  return true;
}

}  // namespace

int SetupMain(const std::vector<std::string>& args) {
  bool print = false;
  std::optional<std::string> debs;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--print") print = true;
    else if (args[i] == "--debs" && i + 1 < args.size()) debs = args[++i];
    else return Fail("setup: unexpected " + args[i] + " (setup takes --print and --debs FOLDER)");
  }
  MachineState m = Survey();
  bool changed = false;
  // The system's packages: only root installs them.
  const std::vector<std::string> packages = MissingPackages(m);
  if (!packages.empty()) {
    const std::string cmd = InstallCommand(m, packages);
    if (print || !IsRoot()) {
      Say(std::string(print ? "" : "not root: ") + "to install the missing packages, as root, run:");
      std::cout << "  " << cmd << std::endl;
    } else {
      Say("installing the missing packages: " + cmd);
      const ProcessResult r = Run({"sh", "-c", cmd});
      if (!Succeeded(r)) return Fail("setup: installing the missing packages failed: " + LastWords(r));
      changed = true;
      m = Survey();
    }
  }
  // arm64 Wine, once qemu and the arm64 C library are here.
  for (const TargetNeeds& t : m.targets) {
    if (t.target->runner != Runner::WineArm64 || m.sysroot || !m.sysrootHome) continue;
    const std::optional<std::string> qemu = FindOnPath(t.target->programs[0]);
    if (!qemu) continue;  // its package is said above
    Say("unpacking arm64 Wine into " + NameOf(*m.sysrootHome));
    std::string why;
    if (!UnpackWineArm64(*m.sysrootHome, *qemu, debs, &why)) return Fail("setup: " + why);
    changed = true;
    m = Survey();
    break;
  }
  std::vector<WinePrefix> making;
  for (const PrefixState& p : m.prefixes) {
    if (p.made) continue;
    Say("making the Wine prefix " + NameOf(p.prefix.folder));
    making.push_back(p.prefix);
  }
  for (const std::string& why : MakePrefixes(making))
    if (!why.empty()) return Fail("setup: " + why);
  changed = changed || !making.empty();
  m = Survey();
  std::string missing;
  for (const TargetNeeds& t : m.targets)
    if (!t.runs()) missing += (missing.empty() ? "" : ", ") + std::string(t.target->name);
  if (!missing.empty()) {
    std::cerr << "plugin-host: setup: still missing what runs " << missing
              << " (plugin-host doctor says what)" << std::endl;
    return 1;
  }
  Say(changed ? "done: every target's plugin-host runs here"
              : "nothing to do: every target's plugin-host runs here and its Wine prefixes are made");
  return 0;
}

}  // namespace testhost
