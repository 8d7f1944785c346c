#include "plugin_host/package_hosts.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/paths.h"
#include "base/process.h"
#include "fakehost/module_file.h"
#include "sdk/targets.h"

namespace testhost {

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The emulator a target needs on this machine, and its arguments.
std::optional<std::vector<std::string>> Emulator(const std::string& target, const PackageOptions& o,
                                                 std::string* why) {
  const Target* t = TargetNamed(target);
  if (t == &kThisTarget || (t && t->alsoRunsOn && kThisTarget.name == std::string(t->alsoRunsOn)))
    return std::vector<std::string>{};
  auto named = o.runners.find(target);
  if (named != o.runners.end()) return std::vector<std::string>{named->second};
  std::vector<std::string> names;
  std::vector<std::string> args;
  if (t && kThisTarget.format == FileFormat::Elf && t->runner != Runner::Native) {
    for (const char* p : t->programs)
      if (p) names.push_back(p);
    // The cross toolchain's libraries, where Debian's cross packages put them.
    if (t->sysroot && Exists(std::string(t->sysroot) + "/lib/" + t->loader))
      args = {"-L", t->sysroot};
  }
  if (names.empty()) {
    *why = "nothing on this machine runs " + target + " programs; name one with --runner " +
           target + "=PROGRAM";
    return std::nullopt;
  }
  for (const std::string& n : names)
    if (std::optional<std::string> p = FindOnPath(n)) {
      std::vector<std::string> cmd{*p};
      cmd.insert(cmd.end(), args.begin(), args.end());
      return cmd;
    }
  *why = names[0] + " not found on PATH (to run " + target + " programs); name it with --runner " +
         target + "=PROGRAM";
  return std::nullopt;
}

}  // namespace

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

std::optional<std::vector<std::string>> HostCommand(const std::string& target,
                                                    const PackageOptions& o, std::string* why) {
  const Target* row = TargetNamed(target);
  const bool windows = row && row->format == FileFormat::Pe;
  const std::string exe = windows ? "plugin-host.exe" : "plugin-host";
  std::optional<std::vector<std::string>> emulator;
  auto withEmulator = [&](const std::string& host) -> std::optional<std::vector<std::string>> {
    emulator = Emulator(target, o, why);
    if (!emulator) return std::nullopt;
    std::vector<std::string> cmd = *emulator;
    cmd.push_back(host);
    return cmd;
  };
  if (auto named = o.hosts.find(target); named != o.hosts.end()) {
    const fs::path p = PathOf(named->second);
    if (!Exists(p)) {
      *why = "--host " + target + "=" + named->second + ": no such file";
      return std::nullopt;
    }
    // A build tree's plugin-host.run: the whole command, one argument a line.
    if (p.extension() == ".run") {
      std::ifstream in(p, std::ios::binary);
      std::vector<std::string> cmd =
          Lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
      if (!cmd.empty()) return cmd;
    }
    return withEmulator(named->second);
  }
  const std::string self = SelfPath();
  const fs::path dir = PathOf(self).parent_path();
  auto runFile = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  };
  if (target == fakehost::NativeTarget()) {
    // This program again; from a build tree by its plugin-host.run, which
    // names the emulator when this one runs under qemu-user (the system
    // cannot start a program of another architecture by itself).
    if (!windows && Exists(dir / "plugin-host.run")) {
      std::vector<std::string> cmd = runFile(dir / "plugin-host.run");
      if (!cmd.empty()) return cmd;
    }
    return std::vector<std::string>{self};
  }
  // Beside this one: plugin-host-TARGET, or the build tree's build/<preset>/testhost.
  const fs::path beside = dir / PathOf("plugin-host-" + target + (windows ? ".exe" : ""));
  if (Exists(beside)) return withEmulator(NameOf(beside));
  if (row) {
    const fs::path tree = dir.parent_path().parent_path() / row->preset / "testhost";
    // The build tree's own command for it, emulator and settings included (a
    // command for Linux: a Windows plugin-host starts the program itself).
    const bool fromLinux = kThisTarget.format == FileFormat::Elf;
    if (fromLinux && Exists(tree / exe) && Exists(tree / "plugin-host.run")) {
      std::vector<std::string> cmd = runFile(tree / "plugin-host.run");
      if (!cmd.empty() && (!o.runners.count(target) || cmd.size() == 1)) return cmd;
    }
    if (Exists(tree / exe)) return withEmulator(NameOf(tree / exe));
  }
  *why = "no " + target + " plugin-host: neither " + NameOf(beside) +
         " nor a build tree beside this one; name it with --host " + target + "=PATH";
  return std::nullopt;
}

}  // namespace testhost
