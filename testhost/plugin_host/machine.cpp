#include "plugin_host/machine.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <system_error>

#include "base/paths.h"
#include "base/process.h"
#include "plugin_host/package_hosts.h"

namespace testhost {

namespace fs = std::filesystem;

namespace {

// Debian's name of each machine's architecture and its multiarch folder.
struct DebianArch {
  const char* machine;  // a kMachines name
  const char* arch;     // "armhf"
  const char* multiarch;
};
constexpr DebianArch kDebianArchs[] = {
    {"x86-64", "amd64", "x86_64-linux-gnu"},
    {"i386", "i386", "i386-linux-gnu"},
    {"ARM", "armhf", "arm-linux-gnueabihf"},
    {"arm64", "arm64", "aarch64-linux-gnu"},
};

const DebianArch& ArchOf(const Target& t) {
  for (const DebianArch& a : kDebianArchs)
    if (std::string_view(a.machine) == t.machine) return a;
  return kDebianArchs[0];
}

bool IsFile(const std::string& p) {
  std::error_code ec;
  return fs::exists(PathOf(p), ec);
}

// A file that shows a package is there.
Need FileNeed(std::string what, std::string file, std::string package) {
  Need n{std::move(what), file, std::move(package)};
  n.present = IsFile(file);
  return n;
}

// One of the row's programs, on PATH or by its path.
Need ProgramNeed(std::string what, const Target& t, std::string package) {
  Need n{std::move(what), "", std::move(package)};
  for (const char* p : t.programs) {
    if (!p) continue;
    n.file += (n.file.empty() ? "" : " or ") + std::string(p);
    if (FindOnPath(p)) n.present = true;
  }
  if (std::string_view(t.programs[0]).find('/') == std::string_view::npos) n.file += " on PATH";
  return n;
}

// The plugin-host of `t` as this machine would start it, for the places
// beside it where arm64 Wine is looked for; this program when there is none.
fs::path HostOrSelf(const Target& t) {
  std::string why;
  if (std::optional<fs::path> host = HostFile(t.name, &why)) return *host;
  return PathOf(SelfPath());
}

std::vector<Need> NeedsOf(const Target& t, MachineState* m) {
  const DebianArch& a = ArchOf(t);
  const std::string multiarch = "/usr/lib/" + std::string(a.multiarch);
  std::vector<Need> needs;
  switch (t.runner) {
    case Runner::Native:
      if (&t != &kThisTarget)
        needs.push_back(FileNeed(std::string(t.machine) + " C library", multiarch + "/libc.so.6",
                                 "libc6:" + std::string(a.arch)));
      break;
    case Runner::Wine:
      // The prefix both x86 targets share is a 64-bit one, made by 64-bit Wine.
      for (const Target& other : kTargets)
        if (other.runner == Runner::Wine && other.wordBytes == 8 && &other != &t)
          needs.push_back(ProgramNeed("64-bit Wine", other, "wine64"));
      needs.push_back(ProgramNeed(std::to_string(t.wordBytes * 8) + "-bit Wine", t,
                                  t.wordBytes == 8 ? "wine64" : "wine32:" + std::string(a.arch)));
      break;
    case Runner::WineArm64: {
      needs.push_back(ProgramNeed(std::string(t.programs[0]), t, "qemu-user"));
      needs.push_back(FileNeed("arm64 C library", multiarch + "/libc.so.6",
                               "libc6:" + std::string(a.arch)));
      m->sysroot = FindSysroot(t, HostOrSelf(t));
      if (m->cache) m->sysrootHome = *m->cache / t.sysroot;
      Need sysroot{"arm64 Wine",
                   (m->sysroot ? NameOf(*m->sysroot) : m->sysrootHome ? NameOf(*m->sysrootHome)
                                                                        : std::string(t.sysroot)) +
                       "/" + t.loader,
                   ""};
      sysroot.present = m->sysroot.has_value();
      needs.push_back(sysroot);
      break;
    }
    case Runner::QemuUser:
      needs.push_back(ProgramNeed(std::string(t.programs[0]), t, "qemu-user"));
      needs.push_back(FileNeed(std::string(t.name) + " C library",
                               std::string(t.sysroot) + "/lib/" + t.loader,
                               "libc6-" + std::string(a.arch) + "-cross"));
      needs.push_back(FileNeed(std::string(t.name) + " iconv modules", multiarch + "/gconv",
                               "libc6:" + std::string(a.arch)));
      break;
    case Runner::None:
      break;
  }
  return needs;
}

std::vector<std::string> DpkgForeignArchitectures() {
  if (!FindOnPath("dpkg")) return {};
  const ProcessResult r = RunAll({{"dpkg", "--print-foreign-architectures"}})[0];
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

}  // namespace

bool TargetNeeds::runs() const {
  return std::all_of(needs.begin(), needs.end(), [](const Need& n) { return n.present; });
}

std::vector<std::string> WineArm64Packages() {
  std::vector<std::string> out;
  std::istringstream in(CP_WINE_ARM64_PACKAGES);
  for (std::string p; in >> p;) out.push_back(p);
  return out;
}

MachineState Survey() {
  MachineState m;
  m.cache = CacheFolder();
  for (const Target& t : kTargets)
    if (t.runner != Runner::None) m.targets.push_back({&t, NeedsOf(t, &m)});
  // The prefixes the cache holds for the Windows targets whose Wine is here.
  std::set<std::string> seen;
  for (const TargetNeeds& tn : m.targets) {
    const Target& t = *tn.target;
    if (t.runner != Runner::Wine && t.runner != Runner::WineArm64) continue;
    std::optional<WinePrefix> p = CachePrefix(t, m.sysroot);
    if (!p || !tn.runs() || !seen.insert(NameOf(p->folder)).second) continue;
    m.prefixes.push_back({p->folder.filename().string(), *p, PrefixMade(*p)});
  }
  m.foreignArchitectures = DpkgForeignArchitectures();
  return m;
}

std::vector<std::string> MissingPackages(const MachineState& m) {
  std::set<std::string> packages;
  for (const TargetNeeds& t : m.targets)
    for (const Need& n : t.needs)
      if (!n.present && !n.package.empty()) packages.insert(n.package);
  return {packages.begin(), packages.end()};
}

std::string InstallCommand(const MachineState& m, const std::vector<std::string>& packages) {
  if (packages.empty()) return "";
  std::set<std::string> arches;
  for (const std::string& p : packages)
    if (size_t colon = p.find(':'); colon != std::string::npos) {
      const std::string arch = p.substr(colon + 1);
      if (arch != ArchOf(kThisTarget).arch &&
          std::find(m.foreignArchitectures.begin(), m.foreignArchitectures.end(), arch) ==
              m.foreignArchitectures.end())
        arches.insert(arch);
    }
  std::string cmd;
  for (const std::string& a : arches) cmd += "dpkg --add-architecture " + a + " && ";
  cmd += "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends";
  for (const std::string& p : packages) cmd += " " + p;
  return cmd;
}

}  // namespace testhost
