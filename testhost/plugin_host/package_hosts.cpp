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
#include "plugin_host/wine_prefix.h"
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
  if (std::optional<fs::path> cache = CacheFolder()) places.push_back(*cache / t.sysroot);
  return places;
}

// The Debian multiarch name of the row's machine: the folder of its cross
// toolchain's root (/usr/<triplet>), from the Linux row of that machine.
std::string Multiarch(const Target& t) {
  const Target* linux = TargetOf(FileFormat::Elf, t.machine);
  return linux && linux->sysroot ? fs::path(linux->sysroot).filename().string() : "";
}

// The quiet settings of every Windows host's run: no debugging output, no
// installer dialogs (Mono, Gecko), no menu entries for the user's desktop.
const std::vector<std::string> kQuietWine{"WINEDEBUG=-all",
                                          "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"};

// The settings of a build tree's Windows host: the prefix its tests use (a
// 32-bit one for a 4-byte target, as the tree makes it) and its TMPDIR.
std::vector<std::string> TreeSettings(const Target& t, const fs::path& tree) {
  std::vector<std::string> env = kQuietWine;
  env.push_back("WINEPREFIX=" + NameOf(tree / "wineprefix"));
  if (t.wordBytes == 4) env.push_back("WINEARCH=win32");
  if (IsFolder(tree / "tmp")) env.push_back("TMPDIR=" + NameOf(tree / "tmp"));
  return env;
}

// wineserver beside the Wine program, else on PATH.
std::string ServerBeside(const std::string& wine) {
  const fs::path beside = PathOf(wine).parent_path() / "wineserver";
  if (Exists(beside)) return NameOf(beside);
  return FindOnPath("wineserver").value_or("wineserver");
}

}  // namespace

std::optional<WinePrefix> CachePrefix(const Target& t, const std::optional<fs::path>& sysroot) {
  const std::optional<fs::path> cache = CacheFolder();
  if (!cache || (t.runner != Runner::Wine && t.runner != Runner::WineArm64)) return std::nullopt;
  WinePrefix p;
  // Both x86 Windows targets share one 64-bit prefix, made by 64-bit Wine,
  // in which 32-bit Wine runs too; arm64 Wine has a prefix of its own.
  const Machine* machine = MachineNamed(t.machine);
  p.folder = *cache / ("wineprefix-" + std::string(t.runner == Runner::Wine ? "x86" : machine->arch));
  p.settings = kQuietWine;
  p.settings.push_back("WINEPREFIX=" + NameOf(p.folder));
  p.settings.push_back("TMPDIR=" + NameOf(p.tmp()));
  if (t.runner == Runner::Wine) {
    std::optional<std::string> wine;
    for (const Target& other : kTargets)
      if (other.runner == Runner::Wine && other.wordBytes == 8 && !wine) wine = RowProgram(other);
    if (!wine) wine = RowProgram(t);
    if (!wine) return std::nullopt;
    p.wine = {*wine};
    p.server = {ServerBeside(*wine)};
    return p;
  }
  std::optional<std::string> qemu = RowProgram(t);
  if (!qemu || !sysroot) return std::nullopt;
  const std::string arch = Multiarch(t);
  p.settings.push_back("LD_LIBRARY_PATH=" + NameOf(*sysroot / "usr/lib" / arch) + ":" +
                       NameOf(*sysroot / "lib" / arch));
  p.wine = {*qemu, NameOf(*sysroot / t.loader)};
  // The sysroot's own script runs the server under qemu; without it, qemu here.
  const fs::path script = *sysroot / PathOf(t.loader).parent_path() / "wineserver";
  p.server = Exists(script) ? std::vector<std::string>{NameOf(script)}
                            : std::vector<std::string>{*qemu, NameOf(script) + "64"};
  return p;
}

namespace {

// The settings of a Windows host's run: a build tree's own, else the
// cache's prefix, made on first use and held by this process.
std::optional<std::vector<std::string>> WineSettings(const Target& t, const fs::path& host,
                                                     const std::optional<fs::path>& sysroot,
                                                     std::string* why) {
  if (std::optional<fs::path> tree = TreeOf(t, host)) return TreeSettings(t, *tree);
  const std::optional<WinePrefix> p = CachePrefix(t, sysroot);
  if (!p) {
    *why = "no Wine prefix for " + std::string(t.name) + ": neither XDG_CACHE_HOME nor HOME is set";
    return std::nullopt;
  }
  if (!UseWinePrefix(*p, why)) return std::nullopt;
  return p->settings;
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
    case Runner::Wine: {
      std::optional<std::vector<std::string>> env = WineSettings(t, host, std::nullopt, why);
      if (!env) return std::nullopt;
      return WithSettings(*env, {*program, name});
    }
    case Runner::WineArm64: {
      // arm64 Wine from its sysroot, run by qemu with the sysroot's
      // libraries (not qemu's -L, which would show Wine the sysroot as "/").
      for (const fs::path& root : SysrootPlaces(t, host)) {
        if (!Exists(root / t.loader)) continue;
        const std::string arch = Multiarch(t);
        std::optional<std::vector<std::string>> env = WineSettings(t, host, root, why);
        if (!env) return std::nullopt;
        if (TreeOf(t, host))
          env->push_back("LD_LIBRARY_PATH=" + NameOf(root / "usr/lib" / arch) + ":" +
                         NameOf(root / "lib" / arch));
        return WithSettings(*env, {*program, NameOf(root / t.loader), name});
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
    case Runner::None:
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

std::optional<fs::path> HostFile(const std::string& target, std::string* why) {
  const Target* row = TargetNamed(target);
  const fs::path dir = PathOf(SelfPath()).parent_path();
  const bool windows = row && row->format == FileFormat::Pe;
  const std::string exe = windows ? "plugin-host.exe" : "plugin-host";
  // The release archive's: bin/plugin-host, and lib/plugin-host/TARGET/ beside bin/.
  const fs::path released = dir.parent_path() / "lib" / "plugin-host" / target / exe;
  if (row && Exists(released)) return released;
  // Beside this one: plugin-host-TARGET, else the build tree's build/<preset>/testhost.
  const fs::path beside = dir / PathOf("plugin-host-" + target + (windows ? ".exe" : ""));
  if (row && Exists(beside)) return beside;
  if (row) {
    const fs::path tree = dir.parent_path().parent_path() / row->preset / "testhost" / exe;
    if (Exists(tree)) return tree;
  }
  *why = "no " + target + " plugin-host: not " + NameOf(released) + ", nor " + NameOf(beside) +
         ", nor a build tree beside this one; name it with --host " + target + "=PATH";
  return std::nullopt;
}

std::optional<fs::path> FindSysroot(const Target& t, const fs::path& host) {
  for (const fs::path& root : SysrootPlaces(t, host))
    if (Exists(root / t.loader)) return root;
  return std::nullopt;
}

std::optional<std::vector<std::string>> HostCommand(const std::string& target,
                                                    const PackageOptions& o, std::string* why) {
  const Target* row = TargetNamed(target);
  if (auto named = o.hosts.find(target); named != o.hosts.end())
    return NamedHost(row, target, named->second, o, why);
  if (target == fakehost::NativeTarget() && !o.runners.count(target)) return ThisHost(SelfPath());
  const std::optional<fs::path> host = HostFile(target, why);
  if (!host) return std::nullopt;
  return RunnerCommand(*row, *host, o, why);
}

// The cache's Wine prefixes that the targets' hosts run in, made and
// started at once rather than one after the other as each host is first
// started (a failure is said by that host's command).
void PrepareWine(const std::set<std::string>& targets, const PackageOptions& o) {
  std::vector<WinePrefix> prefixes;
  for (const std::string& target : targets) {
    const Target* row = TargetNamed(target);
    if (!row || o.runners.count(target) || (row->runner != Runner::Wine && row->runner != Runner::WineArm64))
      continue;
    std::string why;
    std::optional<fs::path> host;
    if (auto named = o.hosts.find(target); named != o.hosts.end()) {
      if (PathOf(named->second).extension() != ".run") host = PathOf(named->second);
    } else {
      host = HostFile(target, &why);
    }
    if (!host || TreeOf(*row, *host)) continue;
    std::optional<fs::path> sysroot;
    if (row->runner == Runner::WineArm64 && !(sysroot = FindSysroot(*row, *host))) continue;
    if (std::optional<WinePrefix> p = CachePrefix(*row, sysroot)) prefixes.push_back(*p);
  }
  UseWinePrefixes(prefixes);
}

std::map<std::string, std::string> BrokenRunners(const std::set<std::string>& targets,
                                                 const PackageOptions& o) {
  if (kThisTarget.format == FileFormat::Elf) PrepareWine(targets, o);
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
