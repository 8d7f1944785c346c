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

// A build tree's plugin-host.run: the whole command, one argument a line.
std::vector<std::string> RunFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// `host`, started by the emulator its target needs on this machine.
std::optional<std::vector<std::string>> UnderEmulator(const std::string& target,
                                                      const std::string& host,
                                                      const PackageOptions& o, std::string* why) {
  std::optional<std::vector<std::string>> cmd = Emulator(target, o, why);
  if (cmd) cmd->push_back(host);
  return cmd;
}

// The plugin-host that --host names.
std::optional<std::vector<std::string>> NamedHost(const std::string& target,
                                                  const std::string& path, const PackageOptions& o,
                                                  std::string* why) {
  const fs::path p = PathOf(path);
  if (!Exists(p)) {
    *why = "--host " + target + "=" + path + ": no such file";
    return std::nullopt;
  }
  if (p.extension() == ".run") {
    std::vector<std::string> cmd = RunFile(p);
    if (!cmd.empty()) return cmd;
  }
  return UnderEmulator(target, path, o, why);
}

// This program again; from a build tree by its plugin-host.run, which names
// the emulator when this one runs under qemu-user (the system cannot start a
// program of another architecture by itself).
std::vector<std::string> ThisHost(const std::string& self, bool windows) {
  const fs::path run = PathOf(self).parent_path() / "plugin-host.run";
  if (!windows && Exists(run)) {
    std::vector<std::string> cmd = RunFile(run);
    if (!cmd.empty()) return cmd;
  }
  return {self};
}

// The plugin-host `exe` of another build tree: by the tree's own command for
// it, emulator and settings included (a command for Linux: a Windows
// plugin-host starts the program itself), unless --runner names another
// emulator for it.
std::optional<std::vector<std::string>> TreeHost(const std::string& target, const fs::path& exe,
                                                 const PackageOptions& o, std::string* why) {
  const fs::path run = exe.parent_path() / "plugin-host.run";
  if (kThisTarget.format == FileFormat::Elf && Exists(run)) {
    std::vector<std::string> cmd = RunFile(run);
    if (!cmd.empty() && (!o.runners.count(target) || cmd.size() == 1)) return cmd;
  }
  return UnderEmulator(target, NameOf(exe), o, why);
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
  if (auto named = o.hosts.find(target); named != o.hosts.end())
    return NamedHost(target, named->second, o, why);
  const Target* row = TargetNamed(target);
  const bool windows = row && row->format == FileFormat::Pe;
  const std::string self = SelfPath();
  const fs::path dir = PathOf(self).parent_path();
  if (target == fakehost::NativeTarget()) return ThisHost(self, windows);
  // The release archive's: bin/plugin-host, and lib/plugin-host/TARGET/ beside bin/.
  const std::string exeName = windows ? "plugin-host.exe" : "plugin-host";
  const fs::path released = dir.parent_path() / "lib" / "plugin-host" / target / exeName;
  if (Exists(released)) return UnderEmulator(target, NameOf(released), o, why);
  // Beside this one: plugin-host-TARGET, or the build tree's build/<preset>/testhost.
  const fs::path beside = dir / PathOf("plugin-host-" + target + (windows ? ".exe" : ""));
  if (Exists(beside)) return UnderEmulator(target, NameOf(beside), o, why);
  if (row) {
    const fs::path tree = dir.parent_path().parent_path() / row->preset / "testhost";
    const fs::path exe = tree / (windows ? "plugin-host.exe" : "plugin-host");
    if (Exists(exe)) return TreeHost(target, exe, o, why);
  }
  *why = "no " + target + " plugin-host: not " + NameOf(released) + ", nor " + NameOf(beside) +
         ", nor a build tree beside this one; name it with --host " + target + "=PATH";
  return std::nullopt;
}

}  // namespace testhost
