#include "plugin_host/checks/layout.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "base/paths.h"
#include "fakehost/module_file.h"

namespace testhost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdeResources = "IDE Resources";

const PackageFolder* FolderNamed(const std::string& name) {
  for (const PackageFolder& f : kPackageFolders)
    if (name == f.name) return &f;
  return nullptr;
}

// The folder a module of `target` belongs in (its Windows folder, not WinUI).
const char* HomeOf(const std::string& target) {
  for (const PackageFolder& f : kPackageFolders)
    if (target == f.target->name && !f.copyOf) return f.name;
  return nullptr;
}

std::string KnownFolders() {
  std::string out;
  for (const PackageFolder& f : kPackageFolders) out += std::string(out.empty() ? "" : ", ") + f.name;
  return out;
}

}  // namespace

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const PackageFolder* FolderLike(const std::string& name) {
  for (const PackageFolder& f : kPackageFolders)
    if (Lower(name) == Lower(f.name)) return &f;
  return nullptr;
}

void CheckLayout(const std::string& package, const Tree& t, Layout* l) {
  // Where Build Resources is: the package itself, or one plug-in folder down
  // (a plug-in folder given directly), or two (an archive or .xojo_plugin
  // folder holding the plug-in's folder).
  const std::string given = Lower(NameOf(PathOf(package).filename()));
  std::string prefix;  // names under Build Resources start with it
  std::string pluginPrefix;
  bool found = given == Lower(kBuildResources);
  if (!found) {
    std::set<std::string> tops;
    for (const auto& [name, disk] : t.files) tops.insert(Split(name)[0]);
    for (const std::string& f : t.folders) tops.insert(Split(f)[0]);
    auto brIn = [&](const std::string& under) -> std::optional<std::string> {
      for (const std::string& f : t.folders) {
        const std::vector<std::string> parts = Split(f);
        const size_t depth = under.empty() ? 0 : 1;
        if (parts.size() == depth + 1 && (depth == 0 || parts[0] == under) &&
            Lower(parts[depth]) == Lower(kBuildResources))
          return parts[depth];
      }
      return std::nullopt;
    };
    if (std::optional<std::string> br = brIn("")) {
      prefix = *br + "/";
      if (*br != kBuildResources)
        l->problems.push_back("folder '" + *br + "' must be named '" + kBuildResources +
                              "' (names are case-sensitive)");
      found = true;
    } else {
      for (const std::string& top : tops) {
        if (std::optional<std::string> br = brIn(top)) {
          if (found) {
            l->problems.push_back("more than one plug-in folder: '" + top +
                                  "' is not checked (the first one is '" + l->plugin + "')");
            continue;
          }
          l->plugin = top;
          pluginPrefix = top + "/";
          prefix = pluginPrefix + *br + "/";
          if (*br != kBuildResources)
            l->problems.push_back("folder '" + pluginPrefix + *br + "' must be named '" +
                                  pluginPrefix + kBuildResources + "' (names are case-sensitive)");
          found = true;
        }
      }
    }
    if (!found) {
      // A Build Resources folder under another name: platform folders at the top.
      for (const std::string& top : tops) found = found || FolderLike(top);
    }
  }
  if (!found) return;

  // Anything beside Build Resources and IDE Resources in the plug-in's folder,
  // and IDE Resources by its exact name.
  const std::string brName = prefix.empty() ? "" : Split(prefix).back();
  std::string idePrefix;
  if (!prefix.empty()) {
    std::set<std::string> seen;
    auto level = [&](const std::string& name) -> std::optional<std::string> {
      if (name.compare(0, pluginPrefix.size(), pluginPrefix) != 0) return std::nullopt;
      const std::vector<std::string> parts = Split(name.substr(pluginPrefix.size()));
      if (parts.empty()) return std::nullopt;
      return parts[0];
    };
    for (const auto& [name, disk] : t.files) {
      std::optional<std::string> top = level(name);
      if (!top) {
        if (seen.insert(name).second) l->problems.push_back("'" + name + "' lies outside the plug-in's folder");
        continue;
      }
      if (*top == brName) continue;
      if (Lower(*top) == Lower(kIdeResources)) {
        idePrefix = pluginPrefix + *top + "/";
        if (*top != kIdeResources && seen.insert(*top).second)
          l->problems.push_back("folder '" + pluginPrefix + *top + "' must be named '" +
                                pluginPrefix + kIdeResources + "' (names are case-sensitive)");
        continue;
      }
      if (seen.insert(*top).second)
        l->problems.push_back("unknown entry '" + pluginPrefix + *top + "' in the plug-in's folder");
    }
  }

  // The platform folders and their modules.
  std::set<std::string> named;
  std::map<std::string, std::map<std::string, const fs::path*>> byFolder;  // folder -> file -> disk
  for (const auto& [name, disk] : t.files) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::vector<std::string> parts = Split(name.substr(prefix.size()));
    const std::string& folder = parts[0];
    const PackageFolder* exact = FolderNamed(folder);
    const PackageFolder* like = exact ? exact : FolderLike(folder);
    if (!exact) l->misplaced.insert(name);
    if (!exact && named.insert(folder).second) {
      l->problems.push_back(
          like ? "folder '" + prefix + folder + "' must be named '" + prefix + like->name +
                     "' (names are case-sensitive; the IDE does not find it)"
               : "unknown folder '" + prefix + folder + "' in " + kBuildResources +
                     " (known: " + KnownFolders() + ")");
    }
    if (parts.size() == 1) {
      l->problems.push_back("'" + name + "' is a file in " + kBuildResources +
                            " itself; modules go in its platform folders");
      continue;
    }
    if (!like) continue;
    if (parts.size() > 2) {
      l->problems.push_back("'" + name + "' is in a subfolder of " + prefix + folder +
                            "; modules go directly in their platform folder");
      continue;
    }
    byFolder[folder][parts[1]] = &disk;
    Entry e;
    e.path = name;
    e.folder = folder;
    e.file = parts[1];
    e.disk = disk;
    std::error_code ec;
    e.size = fs::file_size(disk, ec);
    const fakehost::ModuleFile mf = fakehost::ReadModuleFile(NameOf(disk));
    e.target = fakehost::TargetOf(mf);
    if (mf.format == fakehost::ModuleFile::Format::None) {
      l->problems.push_back("'" + name + "' is not a module: neither an ELF shared object nor a Windows DLL");
    } else if (e.target != like->target->name) {
      l->misplaced.insert(name);
      const char* home = HomeOf(e.target);
      l->problems.push_back("'" + name + "' is " +
                            (e.target.empty() ? "a module for " + mf.machine : "a " + e.target + " module") +
                            " in the " + like->target->name + " folder '" + like->name + "'" +
                            (home ? std::string("; it belongs in '") + home + "'" : std::string()));
    }
    l->entries.push_back(std::move(e));
  }
  // Each WinUI copy is its Windows DLL under the same name, byte for byte.
  for (const PackageFolder& f : kPackageFolders) {
    if (!f.copyOf) continue;
    auto winui = byFolder.find(f.name);
    auto windows = byFolder.find(f.copyOf);
    if (winui == byFolder.end()) continue;
    for (const auto& [file, disk] : winui->second) {
      const std::string here = prefix + f.name + "/" + file;
      const std::string there = prefix + f.copyOf + "/" + file;
      if (windows == byFolder.end() || !windows->second.count(file) ||
          ReadBytes(*disk) != ReadBytes(*windows->second.at(file)))
        l->misplaced.insert(here);
      if (windows == byFolder.end() || !windows->second.count(file))
        l->problems.push_back("'" + here + "' has no Windows DLL of the same name: '" + there + "' is missing");
      else if (ReadBytes(*disk) != ReadBytes(*windows->second.at(file)))
        l->problems.push_back("'" + here + "' differs from '" + there +
                              "'; a WinUI folder holds the same DLLs as its Windows folder");
    }
    if (windows != byFolder.end())
      for (const auto& [file, disk] : windows->second)
        if (!winui->second.count(file))
          l->problems.push_back("'" + prefix + f.name + "/" + file + "' is missing: a WinUI folder holds every DLL of '" +
                                prefix + f.copyOf + "'");
  }
  if (l->entries.empty()) l->problems.push_back(std::string("no module in ") + kBuildResources);
  // In the order of the folder table, then by name.
  auto rank = [](const Entry& e) {
    const PackageFolder* f = FolderLike(e.folder);
    return f ? f - kPackageFolders.data() : std::ssize(kPackageFolders);
  };
  std::stable_sort(l->entries.begin(), l->entries.end(), [&](const Entry& a, const Entry& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.path < b.path;
  });

  // Help: IDE Resources/Help/index.html when there is help, nothing in its subfolders.
  if (!idePrefix.empty()) {
    bool help = false, index = false;
    for (const auto& [name, disk] : t.files) {
      if (name.compare(0, idePrefix.size(), idePrefix) != 0) continue;
      const std::vector<std::string> parts = Split(name.substr(idePrefix.size()));
      if (Lower(parts[0]) != "help") continue;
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
}

}  // namespace testhost
