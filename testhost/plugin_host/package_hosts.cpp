#include "plugin_host/package_hosts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/json_read.h"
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

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The first of the row's programs found: given by its path, or on PATH.
std::optional<std::string> RowProgram(const Target& t) {
  for (const char* p : t.programs)
    if (p)
      if (std::optional<std::string> found = FindOnPath(p)) return found;
  return std::nullopt;
}

std::string RowPrograms(const Target& t) {
  std::string all;
  for (const char* p : t.programs)
    if (p) all += (all.empty() ? "" : " or ") + std::string(p);
  return all;
}

// The build tree that `host` was built in (build/<preset>/testhost/), if it
// is one: its Wine prefix and temporary folder are the tree's tests' own.
std::optional<fs::path> TreeOf(const Target& t, const fs::path& host) {
  const fs::path dir = host.parent_path();
  if (dir.filename() == "testhost" && dir.parent_path().filename() == t.preset)
    return dir.parent_path();
  return std::nullopt;
}

// Where arm64 Wine's sysroot (the row's sysroot, a folder name) is looked
// for: beside the host, in the toolchains folder of the build trees
// (build/toolchains, beside build/<preset>), and in the user's cache
// ($XDG_CACHE_HOME/plugin-host, else ~/.cache/plugin-host).
std::vector<fs::path> SysrootPlaces(const Target& t, const fs::path& host) {
  const fs::path dir = host.parent_path();
  std::vector<fs::path> places{dir / t.sysroot,
                               dir.parent_path().parent_path() / "toolchains" / t.sysroot};
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache && *cache) places.push_back(PathOf(cache) / "plugin-host" / t.sysroot);
  else if (home && *home) places.push_back(PathOf(home) / ".cache" / "plugin-host" / t.sysroot);
  return places;
}

// The Debian multiarch name of the row's machine: the folder of its cross
// toolchain's root (/usr/<triplet>), from the Linux row of that machine.
std::string Multiarch(const Target& t) {
  const Target* linux = TargetOf(FileFormat::Elf, t.machine);
  return linux && linux->sysroot ? fs::path(linux->sysroot).filename().string() : "";
}

// The settings of a Windows host's runs: quiet Wine, no installer dialogs,
// and in a build tree the prefix its tests use (a 32-bit one for a 4-byte
// target, as the tree makes it). Elsewhere x86 Wine's own default prefix or
// the WINEPREFIX of the environment, and for arm64 Wine a prefix beside the host.
std::vector<std::string> WineSettings(const Target& t, const fs::path& host) {
  std::vector<std::string> env{"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
  if (std::optional<fs::path> tree = TreeOf(t, host)) {
    env.push_back("WINEPREFIX=" + NameOf(*tree / "wineprefix"));
    if (t.wordBytes == 4) env.push_back("WINEARCH=win32");
    if (IsFolder(*tree / "tmp")) env.push_back("TMPDIR=" + NameOf(*tree / "tmp"));
  } else if (t.runner == Runner::WineArm64) {
    // arm64 Wine cannot share x86 Wine's prefix (nor its server): one of its own beside the host.
    env.push_back("WINEPREFIX=" + NameOf(host.parent_path() / ("wineprefix-" + std::string(t.name))));
  }
  return env;
}

// A command with its environment: env's settings before the program.
std::vector<std::string> WithSettings(std::vector<std::string> env,
                                      const std::vector<std::string>& program) {
  if (env.empty()) return program;
  env.insert(env.begin(), "env");
  env.insert(env.end(), program.begin(), program.end());
  return env;
}

// The one way this machine starts a program of `t`, `host`: the runner of
// the row (or --runner's program), with the settings the row's kind needs.
std::optional<std::vector<std::string>> RunnerCommand(const Target& t, const fs::path& host,
                                               const PackageOptions& o, std::string* why) {
  const std::string name = NameOf(host);
  if (auto named = o.runners.find(t.name); named != o.runners.end()) {
    if (!FindOnPath(named->second)) {
      *why = "--runner " + std::string(t.name) + "=" + named->second + ": not found";
      return std::nullopt;
    }
    return std::vector<std::string>{named->second, name};
  }
  if (&t == &kThisTarget || (t.alsoRunsOn && kThisTarget.name == std::string(t.alsoRunsOn)))
    return std::vector<std::string>{name};
  const std::string hint = "; name one with --runner " + std::string(t.name) + "=PROGRAM";
  if (kThisTarget.format != FileFormat::Elf || t.runner == Runner::Native) {
    *why = "nothing on this machine runs " + std::string(t.name) + " programs" + hint;
    return std::nullopt;
  }
  std::optional<std::string> program = RowProgram(t);
  if (!program) {
    *why = RowPrograms(t) + " not found on PATH (to run " + t.name + " programs)" + hint;
    return std::nullopt;
  }
  switch (t.runner) {
    case Runner::Wine:
      return WithSettings(WineSettings(t, host), {*program, name});
    case Runner::WineArm64: {
      // arm64 Wine from its sysroot, run by qemu with the sysroot's
      // libraries (not qemu's -L, which would show Wine the sysroot as "/").
      for (const fs::path& root : SysrootPlaces(t, host)) {
        if (!Exists(root / t.loader)) continue;
        const std::string arch = Multiarch(t);
        std::vector<std::string> env = WineSettings(t, host);
        env.push_back("LD_LIBRARY_PATH=" + NameOf(root / "usr/lib" / arch) + ":" +
                      NameOf(root / "lib" / arch));
        return WithSettings(env, {*program, NameOf(root / t.loader), name});
      }
      *why = "no arm64 Wine: neither " + NameOf(SysrootPlaces(t, host)[0] / t.loader) + " nor " +
             NameOf(SysrootPlaces(t, host)[1] / t.loader) + " (tools/bootstrap unpacks it)" + hint;
      return std::nullopt;
    }
    case Runner::QemuUser: {
      // The cross toolchain's C library by qemu's -L and the library path,
      // and the target's own iconv modules (the cross library has none).
      const std::string root = t.sysroot;
      if (!Exists(PathOf(root + "/lib/" + t.loader))) {
        *why = "no " + std::string(t.name) + " C library: " + root + "/lib/" + t.loader +
               " is missing (Debian's cross C library)" + hint;
        return std::nullopt;
      }
      std::vector<std::string> env;
      const std::string gconv = "/usr/lib/" + Multiarch(t) + "/gconv";
      if (IsFolder(PathOf(gconv))) env.push_back("GCONV_PATH=" + gconv);
      env.push_back("LD_LIBRARY_PATH=" + root + "/lib");
      return WithSettings(env, {*program, "-L", root, name});
    }
    case Runner::Native:
      break;
  }
  *why = "nothing on this machine runs " + std::string(t.name) + " programs" + hint;
  return std::nullopt;
}

// A command file (one argument a line), as a build tree's plugin-host.run.
std::vector<std::string> RunFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// The plugin-host that --host names: a program, or a command file (.run)
// that is the whole command.
std::optional<std::vector<std::string>> NamedHost(const Target* t, const std::string& target,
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
  if (!t) {
    *why = "--host " + target + ": no such target";
    return std::nullopt;
  }
  return RunnerCommand(*t, p, o, why);
}

// This program again; when it runs under qemu-user, by its build tree's
// plugin-host.run, which names the emulator (the system cannot start a
// program of another architecture by itself, and this one cannot tell it
// runs emulated).
std::vector<std::string> ThisHost(const std::string& self) {
  const fs::path run = PathOf(self).parent_path() / "plugin-host.run";
  if (kThisTarget.format == FileFormat::Elf && Exists(run)) {
    std::vector<std::string> cmd = RunFile(run);
    if (!cmd.empty()) return cmd;
  }
  return {self};
}

// The program a command starts, past env and its settings.
std::string ProgramOf(const std::vector<std::string>& cmd) {
  for (size_t k = cmd[0] == "env" ? 1 : 0; k < cmd.size(); ++k)
    if (cmd[k].find('=') == std::string::npos) return cmd[k];
  return cmd[0];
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
  if (auto named = o.hosts.find(target); named != o.hosts.end())
    return NamedHost(row, target, named->second, o, why);
  const std::string self = SelfPath();
  if (target == fakehost::NativeTarget() && !o.runners.count(target)) return ThisHost(self);
  const fs::path dir = PathOf(self).parent_path();
  const bool windows = row && row->format == FileFormat::Pe;
  const std::string exe = windows ? "plugin-host.exe" : "plugin-host";
  // The release archive's: bin/plugin-host, and lib/plugin-host/TARGET/ beside bin/.
  const fs::path released = dir.parent_path() / "lib" / "plugin-host" / target / exe;
  if (row && Exists(released)) return RunnerCommand(*row, released, o, why);
  // Beside this one: plugin-host-TARGET, else the build tree's build/<preset>/testhost.
  const fs::path beside = dir / PathOf("plugin-host-" + target + (windows ? ".exe" : ""));
  if (row && Exists(beside)) return RunnerCommand(*row, beside, o, why);
  if (row) {
    const fs::path tree = dir.parent_path().parent_path() / row->preset / "testhost" / exe;
    if (Exists(tree)) return RunnerCommand(*row, tree, o, why);
  }
  *why = "no " + target + " plugin-host: not " + NameOf(released) + ", nor " + NameOf(beside) +
         ", nor a build tree beside this one; name it with --host " + target + "=PATH";
  return std::nullopt;
}

std::map<std::string, std::string> BrokenRunners(const std::set<std::string>& targets,
                                                 const PackageOptions& o) {
  std::map<std::string, std::string> broken;
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> asked;
  for (const std::string& target : targets) {
    std::string why;
    std::optional<std::vector<std::string>> cmd = HostCommand(target, o, &why);
    if (!cmd) continue;  // said when its modules are started
    cmd->push_back("--list-checks");
    cmd->push_back("--json");
    commands.push_back(*cmd);
    asked.push_back(target);
  }
  RunLimits limits;
  limits.seconds = 300;
  limits.jobs = o.jobs;
  const std::vector<ProcessResult> results = RunAll(commands, limits);
  for (size_t k = 0; k < asked.size(); ++k) {
    const ProcessResult& p = results[k];
    std::string why;
    std::optional<Json> answer;
    if (p.started && !p.timedOut && p.exitCode == 0) answer = ParseJson(p.out, &why);
    if (answer) continue;
    // What the runner said last (its own messages come before a failure).
    std::string said;
    for (const std::string& l : Lines(p.err))
      if (!l.empty()) said = l;
    const std::string how = !p.started  ? p.error
                            : p.timedOut ? "no answer after 300 seconds"
                            : p.signal   ? "ended by signal " + std::to_string(p.signal)
                                         : "exit " + std::to_string(p.exitCode);
    broken[asked[k]] = "its plugin-host does not run here (" + ProgramOf(commands[k]) + ", " + how +
                       (said.empty() ? "" : ": " + said) + ")";
  }
  return broken;
}

}  // namespace testhost
