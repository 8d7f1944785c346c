#include "plugin_host/checks/layout.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "base/paths.h"
#include "fakehost/module_file.h"
#include "invoke/declaration.h"

namespace testhost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdeResources = "IDE Resources";

const PackageFolder* FolderNamed(const std::string& name) {
  for (const PackageFolder& f : kPackageFolders)
    if (name == f.name) return &f;
  return nullptr;
}

// The targets of a module: one, or a fat file's ("mac-x86-64+mac-arm64").
std::set<std::string> TargetsOf(const std::string& target) {
  std::set<std::string> out;
  for (size_t at = 0; at <= target.size();) {
    size_t end = target.find('+', at);
    if (end == std::string::npos) end = target.size();
    if (end > at) out.insert(target.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::set<std::string> TargetsOf(const PackageFolder& f) {
  std::set<std::string> out;
  for (size_t k = 0; k < f.targetCount(); ++k) out.insert(f.targets[k]->name);
  return out;
}

// Whether the folder `f` holds a module of these targets: its home folder
// holds it (iOS Simulator either or both), a universal folder only a file
// of all its targets, a copy folder its target's DLL.
bool Holds(const PackageFolder& f, const std::set<std::string>& targets) {
  const std::set<std::string> own = TargetsOf(f);
  if (targets.empty()) return false;
  if (f.role == FolderRole::Home)
    return std::includes(own.begin(), own.end(), targets.begin(), targets.end());
  return f.role != FolderRole::Legacy && own == targets;
}

// The folder a module of `target` belongs in (its Windows folder, not WinUI).
const char* HomeOf(const std::string& target) {
  for (const PackageFolder& f : kPackageFolders)
    if (f.role != FolderRole::Copy && Holds(f, TargetsOf(target))) return f.name;
  return nullptr;
}

// The folder in words, for a module that does not belong in it.
std::string FolderInWords(const PackageFolder& f) {
  const std::string name = std::string(" '") + f.name + "'";
  if (f.role == FolderRole::Universal)
    return std::string("the folder") + name + ", whose every file holds " + f.targets[0]->name +
           " and " + f.targets[1]->name;
  if (f.targetCount() == 2)
    return std::string("the folder") + name + " of " + f.targets[0]->name + " and " +
           f.targets[1]->name + " modules";
  return std::string("the ") + f.target()->name + " folder" + name;
}

std::string KnownFolders() {
  std::string out;
  for (const PackageFolder& f : kPackageFolders) out += std::string(out.empty() ? "" : ", ") + f.name;
  return out;
}

const PackageFolder* FolderLike(const std::string& name) {
  for (const PackageFolder& f : kPackageFolders)
    if (SameName(name, f.name)) return &f;
  return nullptr;
}

// Where Build Resources lies in the package.
struct Place {
  bool found = false;
  std::string prefix;        // of the names under Build Resources
  std::string pluginPrefix;  // of the names in the plug-in's folder
};

// The first parts of every name in the package.
std::set<std::string> TopNames(const Tree& t) {
  std::set<std::string> tops;
  for (const auto& [name, disk] : t.files) tops.insert(Split(name)[0]);
  for (const std::string& f : t.folders) tops.insert(Split(f)[0]);
  return tops;
}

// The folder named like Build Resources in `under`, or at the top.
std::optional<std::string> BuildResourcesIn(const Tree& t, const std::string& under) {
  for (const std::string& f : t.folders) {
    const std::vector<std::string> parts = Split(f);
    const size_t depth = under.empty() ? 0 : 1;
    if (parts.size() == depth + 1 && (depth == 0 || parts[0] == under) &&
        SameName(parts[depth], kBuildResources))
      return parts[depth];
  }
  return std::nullopt;
}

// Where Build Resources is: the package itself, or one plug-in folder down
// (a plug-in folder given directly), or two (an archive or .xojo_plugin
// folder holding the plug-in's folder).
Place FindBuildResources(const std::string& package, const Tree& t, Layout* l) {
  Place p;
  if (SameName(NameOf(PathOf(package).filename()), kBuildResources)) {
    p.found = true;
    return p;
  }
  if (std::optional<std::string> br = BuildResourcesIn(t, "")) {
    p.prefix = *br + "/";
    if (*br != kBuildResources)
      l->problems.push_back("folder '" + *br + "' must be named '" + kBuildResources +
                            "' (names are case-sensitive)");
    p.found = true;
    return p;
  }
  const std::set<std::string> tops = TopNames(t);
  for (const std::string& top : tops) {
    std::optional<std::string> br = BuildResourcesIn(t, top);
    if (!br) continue;
    if (p.found) {
      l->problems.push_back("more than one plug-in folder: '" + top +
                            "' is not checked (the first one is '" + l->plugin + "')");
      continue;
    }
    l->plugin = top;
    p.pluginPrefix = top + "/";
    p.prefix = p.pluginPrefix + *br + "/";
    if (*br != kBuildResources)
      l->problems.push_back("folder '" + p.pluginPrefix + *br + "' must be named '" +
                            p.pluginPrefix + kBuildResources + "' (names are case-sensitive)");
    p.found = true;
  }
  // A Build Resources folder under another name: platform folders at the top.
  if (!p.found)
    p.found = std::any_of(tops.begin(), tops.end(),
                          [](const std::string& top) { return FolderLike(top) != nullptr; });
  return p;
}

// Anything beside Build Resources and IDE Resources in the plug-in's folder,
// and IDE Resources by its exact name. Answers where IDE Resources is (the
// prefix of the names in it), or nothing.
std::string CheckPluginFolder(const Tree& t, const Place& p, Layout* l) {
  const std::string brName = Split(p.prefix).back();
  std::string idePrefix;
  std::set<std::string> seen;
  auto level = [&](const std::string& name) -> std::optional<std::string> {
    if (name.compare(0, p.pluginPrefix.size(), p.pluginPrefix) != 0) return std::nullopt;
    const std::vector<std::string> parts = Split(name.substr(p.pluginPrefix.size()));
    if (parts.empty()) return std::nullopt;
    return parts[0];
  };
  for (const auto& [name, disk] : t.files) {
    std::optional<std::string> top = level(name);
    if (!top && Split(name).size() == 1 && !p.pluginPrefix.empty()) {
      l->notes.push_back("'" + name + "' lies beside the plug-in's folder; the IDE ignores it");
      continue;
    }
    if (!top) {
      if (seen.insert(name).second)
        l->problems.push_back("'" + name + "' lies outside the plug-in's folder");
      continue;
    }
    if (*top == brName) continue;
    if (SameName(*top, kIdeResources)) {
      idePrefix = p.pluginPrefix + *top + "/";
      if (*top != kIdeResources && seen.insert(*top).second)
        l->problems.push_back("folder '" + p.pluginPrefix + *top + "' must be named '" +
                              p.pluginPrefix + kIdeResources + "' (names are case-sensitive)");
      continue;
    }
    if (seen.insert(*top).second)
      l->problems.push_back("unknown entry '" + p.pluginPrefix + *top + "' in the plug-in's folder");
  }
  return idePrefix;
}

// The module files of each platform folder: folder -> file -> where it is on disk.
using ModulesByFolder = std::map<std::string, std::map<std::string, const fs::path*>>;

// A module file in the platform folder `like`: its entry, and a problem when
// it is no module or one of another target.
Entry ModuleEntry(const std::string& name, const std::vector<std::string>& parts,
                  const fs::path& disk, const PackageFolder& like, Layout* l) {
  Entry e;
  e.path = name;
  e.folder = parts[0];
  e.file = parts[1];
  e.disk = disk;
  std::error_code ec;
  e.size = fs::file_size(disk, ec);
  using F = fakehost::ModuleFile::Format;
  const fakehost::ModuleFile mf = fakehost::ReadModuleFile(NameOf(disk));
  e.target = fakehost::TargetOf(mf);
  e.machO = mf.format == F::MachO;
  if (mf.format == F::None) {
    l->problems.push_back("'" + name + "' is not a module: neither an ELF shared object nor a Windows DLL nor a Mach-O file");
    return e;
  }
  if (like.role == FolderRole::Legacy ? mf.format == F::MachO : Holds(like, TargetsOf(e.target)))
    return e;
  l->misplaced.insert(name);
  std::string what = e.target.empty() ? "a module for " + mf.machine : "a " + e.target + " module";
  if (like.role == FolderRole::Legacy) {
    l->problems.push_back("'" + name + "' is " + what + " in '" + like.name +
                          "', a folder of older Mac packages");
    return e;
  }
  if (mf.format == F::MachO) {
    std::string machines;
    for (const fakehost::ModuleFile::Slice& s : mf.slices)
      machines += (machines.empty() ? "" : " and ") + s.machine + " (" +
                  fakehost::PlatformName(s.platform) + ")";
    what = std::string(mf.fat ? "a fat Mach-O file of " : "a Mach-O file of ") + machines;
  }
  const char* home = HomeOf(e.target);
  l->problems.push_back("'" + name + "' is " + what + " in " + FolderInWords(like) +
                        (home ? std::string("; it belongs in '") + home + "'" : std::string()));
  return e;
}

// A file under Build Resources: in a platform folder named as the package
// format names it, directly, and a module of that folder's target. Each
// folder's name in another case or unknown is said once (`named`).
void CheckPlatformFile(const std::string& name, const fs::path& disk, const std::string& prefix,
                       std::set<std::string>* named, ModulesByFolder* modules, Layout* l) {
  const std::vector<std::string> parts = Split(name.substr(prefix.size()));
  const std::string& folder = parts[0];
  const PackageFolder* exact = FolderNamed(folder);
  const PackageFolder* like = exact ? exact : FolderLike(folder);
  if (!exact) l->misplaced.insert(name);
  if (!exact && named->insert(folder).second) {
    l->problems.push_back(
        like ? "folder '" + prefix + folder + "' must be named '" + prefix + like->name +
                   "' (names are case-sensitive; the IDE does not find it)"
             : "unknown folder '" + prefix + folder + "' in " + kBuildResources +
                   " (known: " + KnownFolders() + ")");
  }
  if (parts.size() == 1) {
    l->problems.push_back("'" + name + "' is a file in " + kBuildResources +
                          " itself; modules go in its platform folders");
    return;
  }
  if (!like) return;
  if (parts.size() > 2) {
    l->problems.push_back("'" + name + "' is in a subfolder of " + prefix + folder +
                          "; modules go directly in their platform folder");
    return;
  }
  if (like->role == FolderRole::Legacy && named->insert(folder).second)
    l->notes.push_back("'" + prefix + folder + "' is a folder of older Mac packages, accepted; "
                       "the package format now names Mac x86-64, Mac arm64 and Mac Universal");
  (*modules)[folder][parts[1]] = &disk;
  l->entries.push_back(ModuleEntry(name, parts, disk, *like, l));
}

// Each WinUI copy is its Windows DLL under the same name, byte for byte,
// and every Windows DLL has its copy.
void CheckCopies(const PackageFolder& f, const ModulesByFolder& modules, const std::string& prefix,
                 Layout* l) {
  auto winui = modules.find(f.name);
  auto windows = modules.find(f.copyOf);
  if (winui == modules.end()) return;
  for (const auto& [file, disk] : winui->second) {
    const std::string here = prefix + f.name + "/" + file;
    const std::string there = prefix + f.copyOf + "/" + file;
    if (windows == modules.end() || !windows->second.count(file)) {
      l->misplaced.insert(here);
      l->problems.push_back("'" + here + "' has no Windows DLL of the same name: '" + there + "' is missing");
    } else if (ReadBytes(*disk) != ReadBytes(*windows->second.at(file))) {
      l->misplaced.insert(here);
      l->problems.push_back("'" + here + "' differs from '" + there +
                            "'; a WinUI folder holds the same DLLs as its Windows folder");
    }
  }
  if (windows != modules.end())
    for (const auto& [file, disk] : windows->second)
      if (!winui->second.count(file))
        l->problems.push_back("'" + prefix + f.name + "/" + file + "' is missing: a WinUI folder holds every DLL of '" +
                              prefix + f.copyOf + "'");
}

// In the order of the folder table, then by name.
void SortEntries(std::vector<Entry>* entries) {
  auto rank = [](const Entry& e) {
    const PackageFolder* f = FolderLike(e.folder);
    return f ? f - kPackageFolders.data() : std::ssize(kPackageFolders);
  };
  std::stable_sort(entries->begin(), entries->end(), [&](const Entry& a, const Entry& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.path < b.path;
  });
}

// Help: IDE Resources/Help/index.html when there is help, nothing in its subfolders.
void CheckHelp(const Tree& t, const std::string& idePrefix, Layout* l) {
  bool help = false, index = false;
  for (const auto& [name, disk] : t.files) {
    if (name.compare(0, idePrefix.size(), idePrefix) != 0) continue;
    const std::vector<std::string> parts = Split(name.substr(idePrefix.size()));
    if (!SameName(parts[0], "Help")) continue;
    help = true;
    if (parts[0] != "Help") {
      l->problems.push_back("'" + idePrefix + parts[0] + "' must be named '" + idePrefix +
                            "Help' (names are case-sensitive)");
      continue;
    }
    if (parts.size() == 2 && parts[1] == "index.html") index = true;
    if (parts.size() > 2)
      l->problems.push_back("'" + name + "' is in a subfolder of " + idePrefix +
                            "Help, which must hold files only");
  }
  if (help && !index)
    l->problems.push_back("'" + idePrefix + "Help/index.html' is missing: the IDE shows help from that file");
}

// The files of IDE Resources/Controls Palette, where the IDE finds the
// controls' toolbar pictures.
void ReadPalette(const Tree& t, const std::string& idePrefix, Layout* l) {
  l->palette = idePrefix + "Controls Palette/";
  for (const auto& [name, disk] : t.files)
    if (name.compare(0, l->palette.size(), l->palette) == 0)
      l->paletteFiles.insert(name.substr(l->palette.size()));
}

}  // namespace

bool HoldsBuildResources(const Tree& t) {
  return std::any_of(t.folders.begin(), t.folders.end(), [](const std::string& f) {
    return SameName(Base(f), kBuildResources) || FolderLike(Base(f));
  });
}

void CheckLayout(const std::string& package, const Tree& t, Layout* l) {
  const Place place = FindBuildResources(package, t, l);
  if (!place.found) return;
  const std::string idePrefix = place.prefix.empty() ? "" : CheckPluginFolder(t, place, l);
  std::set<std::string> named;
  ModulesByFolder modules;
  for (const auto& [name, disk] : t.files)
    if (name.compare(0, place.prefix.size(), place.prefix) == 0)
      CheckPlatformFile(name, disk, place.prefix, &named, &modules, l);
  for (const PackageFolder& f : kPackageFolders)
    if (f.role == FolderRole::Copy) CheckCopies(f, modules, place.prefix, l);
  if (l->entries.empty()) l->problems.push_back(std::string("no module in ") + kBuildResources);
  SortEntries(&l->entries);
  if (!idePrefix.empty()) CheckHelp(t, idePrefix, l);
  if (!place.prefix.empty())
    ReadPalette(t, idePrefix.empty() ? place.pluginPrefix + kIdeResources + "/" : idePrefix, l);
}

}  // namespace testhost
