#include "plugin_host/package_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <system_error>

#include "base/json_read.h"
#include "fakehost/module_file.h"
#include "base/paths.h"
#include "base/process.h"
#include "report/report_diff.h"
#include "base/zip_read.h"
#include "sdk/targets.h"

namespace testhost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBuildResources = "Build Resources";
constexpr const char* kIdeResources = "IDE Resources";

const PackageFolder* FolderNamed(const std::string& name) {
  for (const PackageFolder& f : kPackageFolders)
    if (name == f.name) return &f;
  return nullptr;
}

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

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The package's files by their names inside it ('/' between folders), and
// where each is on disk (a zip archive's entries written out first).
struct Tree {
  std::map<std::string, fs::path> files;
  std::set<std::string> folders;
  fs::path scratch;  // the folder the archive was written out to, removed at the end
  ~Tree() {
    std::error_code ec;
    if (!scratch.empty()) fs::remove_all(scratch, ec);
  }
};

bool ReadTree(const std::string& package, Tree* t, std::string* error) {
  std::error_code ec;
  const fs::path root = PathOf(package);
  if (fs::is_directory(root, ec)) {
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      std::string rel = NameOf(fs::relative(it->path(), root, ec));
      std::replace(rel.begin(), rel.end(), '\\', '/');
      if (it->is_directory(ec)) t->folders.insert(rel);
      else t->files[rel] = it->path();
    }
    if (ec) {
      *error = "cannot read " + package + ": " + ec.message();
      return false;
    }
    return true;
  }
  const std::vector<uint8_t> bytes = ReadBytes(root);
  std::string why;
  std::optional<std::vector<ZipEntry>> entries = ReadZip(bytes, &why);
  if (!entries) {
    *error = package + ": " + why;
    return false;
  }
  std::random_device rd;
  t->scratch = fs::temp_directory_path(ec) / ("plugin-host-package-" + std::to_string(rd()));
  for (const ZipEntry& e : *entries) {
    const std::vector<std::string> parts = Split(e.name);
    if (parts.empty() || e.name[0] == '/' ||
        std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p == ".."; }) ||
        e.name.find('\\') != std::string::npos) {
      *error = package + ": entry '" + e.name + "' is not a relative path inside the archive";
      return false;
    }
    std::string rel;
    for (const std::string& p : parts) rel += (rel.empty() ? "" : "/") + p;
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string dir;
      for (size_t k = 0; k < i; ++k) dir += (k ? "/" : "") + parts[k];
      t->folders.insert(dir);
    }
    if (e.name.back() == '/') {
      t->folders.insert(rel);
      continue;
    }
    fs::path out = t->scratch;
    for (const std::string& p : parts) out /= PathOf(p);
    fs::create_directories(out.parent_path(), ec);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(e.data.data()), static_cast<std::streamsize>(e.data.size()));
    if (!f) {
      *error = "cannot write " + NameOf(out) + " from the archive";
      return false;
    }
    t->files[rel] = out;
  }
  return true;
}

// One module file of the package and what became of it.
struct Entry {
  std::string path;    // in the package
  std::string folder;  // its platform folder as named in the package
  std::string file;
  std::string target;  // what its header says, or empty
  uint64_t size = 0;
  fs::path disk;
};

std::string Base(const std::string& path) {
  const size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The layout: problems found, and the module files to start.
struct Layout {
  std::string plugin;  // the plug-in's folder name, empty for a Build Resources folder
  std::vector<std::string> problems;
  std::vector<Entry> entries;
  std::set<std::string> misplaced;  // module files a layout problem names
};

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

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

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

const std::vector<std::string>& PackageFindings() {
  static const std::vector<std::string> k = {"layout",     "problems",   "unbalanced",
                                             "not-offered", "fault",     "unloadable",
                                             "no-runner",  "differs"};
  return k;
}

const std::vector<std::string>& DefaultPackageFindings() {
  static const std::vector<std::string> k = {"layout", "problems",  "unbalanced", "fault",
                                             "unloadable", "no-runner", "differs"};
  return k;
}

bool IsPackagePath(const std::string& path) {
  std::error_code ec;
  const fs::path p = PathOf(path);
  if (fs::is_directory(p, ec)) return true;
  if (!fs::is_regular_file(p, ec)) return false;
  std::ifstream in(p, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  return LooksLikeZip(std::vector<uint8_t>(head, head + 4));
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

namespace {

// A count of each kind of registration a report holds.
int CountOf(const Json& report, const char* kind) {
  const Json& v = report.at(kind);
  return v.isArray() ? static_cast<int>(v.array().size()) : 0;
}

}  // namespace

std::optional<Json> CheckPackage(const PackageOptions& o, std::string* error) {
  Tree tree;
  if (!ReadTree(o.package, &tree, error)) return std::nullopt;
  Layout layout;
  CheckLayout(o.package, tree, &layout);
  if (layout.entries.empty() && layout.plugin.empty() &&
      std::none_of(tree.folders.begin(), tree.folders.end(), [](const std::string& f) {
        return Lower(Base(f)) == Lower(kBuildResources) || FolderLike(Base(f));
      })) {
    *error = o.package + (fs::is_directory(PathOf(o.package)) ? " is a directory, not a module file nor a package"
                                                            : " is not a package")
             + " (no " + kBuildResources + " folder in it)";
    return std::nullopt;
  }

  // Every module started at once, each by its own target's plugin-host.
  std::vector<std::vector<std::string>> commands;
  std::vector<size_t> ran;
  std::vector<std::string> noRunner(layout.entries.size());
  std::vector<std::string> runnerOf(layout.entries.size());
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const Entry& e = layout.entries[i];
    if (e.target.empty()) continue;
    std::string why;
    std::optional<std::vector<std::string>> cmd = HostCommand(e.target, o, &why);
    if (!cmd) {
      noRunner[i] = why;
      continue;
    }
    cmd->push_back(NameOf(e.disk));
    cmd->push_back("--json");
    cmd->insert(cmd->end(), o.moduleArgs.begin(), o.moduleArgs.end());
    commands.push_back(*cmd);
    ran.push_back(i);
  }
  const std::vector<ProcessResult> results = RunAll(commands);

  std::vector<std::optional<Json>> reports(layout.entries.size());
  std::vector<Json> rows(layout.entries.size());
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const Entry& e = layout.entries[i];
    Json& row = rows[i];
    row["path"] = e.path;
    row["folder"] = e.folder;
    row["file"] = e.file;
    row["target"] = e.target.empty() ? Json() : Json(e.target);
    row["size"] = e.size;
    row["findings"] = Json::Array{};
    row["problems"] = Json::Array{};
    row["differences"] = Json::Array{};
    row["detail"] = Json();
    row["classes"] = Json();
    row["modules"] = Json();
    row["controls"] = Json();
    row["reportedVersion"] = Json();
    row["ranAs"] = Json();
    row["pointerBytes"] = Json();
  }
  auto finding = [&](size_t i, const char* name) {
    Json::Array a = rows[i].at("findings").array();
    if (std::find(a.begin(), a.end(), Json(name)) == a.end()) a.push_back(name);
    rows[i]["findings"] = a;
  };
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    if (layout.misplaced.count(layout.entries[i].path)) finding(i, "layout");
    if (layout.entries[i].target.empty()) {
      finding(i, "unloadable");
      rows[i]["detail"] = "not a module";
    } else if (!noRunner[i].empty()) {
      finding(i, "no-runner");
      rows[i]["detail"] = noRunner[i];
    }
  }
  for (size_t k = 0; k < ran.size(); ++k) {
    const size_t i = ran[k];
    const ProcessResult& p = results[k];
    Json& row = rows[i];
    if (!p.started) {
      finding(i, "no-runner");
      row["detail"] = p.error;
      continue;
    }
    if (p.timedOut) {
      finding(i, "unloadable");
      row["detail"] = "no report after 900 seconds: its plugin-host was ended";
      continue;
    }
    std::string why;
    std::optional<Json> r = p.exitCode == 2 ? std::nullopt : ParseJson(p.out, &why);
    if (!r || !r->isObject()) {
      finding(i, "unloadable");
      // Its own line, among what an emulator may print before it.
      std::string line;
      for (const std::string& l : Lines(p.err))
        if (l.rfind("plugin-host: ", 0) == 0 || line.empty()) line = l;
      if (line.empty()) line = "exit " + std::to_string(p.exitCode) + ", no report";
      // The module's place in the package, not the copy it was started from.
      const std::string copy = NameOf(layout.entries[i].disk);
      for (size_t at; (at = line.find(copy)) != std::string::npos;)
        line.replace(at, copy.size(), layout.entries[i].path);
      if (line.rfind("plugin-host: ", 0) == 0) line = line.substr(13);
      row["detail"] = line;
      continue;
    }
    reports[i] = r;
    row["ranAs"] = r->at("target");
    row["pointerBytes"] = r->at("pointerBytes");
    row["classes"] = CountOf(*r, "classes");
    row["modules"] = CountOf(*r, "modules");
    row["controls"] = CountOf(*r, "controls");
    row["reportedVersion"] = r->at("reportedVersion");
    row["problems"] = r->at("problems").isArray() ? r->at("problems") : Json(Json::Array{});
    if (!row.at("problems").array().empty()) finding(i, "problems");
    if (!r->at("notOffered").isArray() || !r->at("notOffered").array().empty())
      finding(i, "not-offered");
    const Json& memberFaults = r->at("memberFaults");
    if (memberFaults.isArray() && !memberFaults.array().empty()) {
      // Members that faulted or hung, each left out of the rest of the run.
      finding(i, "fault");
      row["detail"] = memberFaults.array()[0].at("line");
    }
    const bool ended = r->at("fault").isObject() &&
                       !(memberFaults.isArray() && !memberFaults.array().empty());
    if (ended) {
      finding(i, "fault");
      row["detail"] = r->at("fault").at("line");
    } else {
      const Json& refs = r->at("references");
      const bool explained = refs.at("explainedBy").isArray() && !refs.at("explainedBy").array().empty();
      if (refs.at("balanced") == Json(false) && !explained) finding(i, "unbalanced");
    }
  }

  // Surfaces compared with the reference: the module of this plugin-host's
  // own target when it was read, else the first that was.
  std::optional<size_t> ref;
  for (size_t i = 0; i < reports.size(); ++i)
    if (reports[i] && !reports[i]->at("fault").isObject() &&
        (!ref || (layout.entries[i].target == fakehost::NativeTarget() &&
                  layout.entries[*ref].target != fakehost::NativeTarget())))
      ref = i;
  Json surface;
  bool same = true;
  if (ref) {
    surface = Normalised(*reports[*ref]);
    for (size_t i = 0; i < reports.size(); ++i) {
      if (i == *ref || !reports[i] || reports[i]->at("fault").isObject()) continue;
      const std::vector<Change> changes = Compare(surface, Normalised(*reports[i]));
      if (changes.empty()) continue;
      same = false;
      finding(i, "differs");
      Json::Array d;
      for (const Change& c : changes) d.push_back(ChangeJson(c));
      rows[i]["differences"] = d;
    }
  }
  // The surface kept in the report: what every module registered, run details aside.
  Json kept;
  if (ref)
    for (const auto& [k, v] : surface.object())
      if (k != "module" && k != "target" && k != "pointerBytes" && k != "functions")
        kept[k] = v;

  Json j;
  j["schema"] = 1;
  j["package"] = o.package;
  j["plugin"] = layout.plugin.empty() ? Json() : Json(layout.plugin);
  j["moduleArguments"] = Json::Array(o.moduleArgs.begin(), o.moduleArgs.end());
  j["layout"] = Json::Array(layout.problems.begin(), layout.problems.end());
  j["entries"] = Json::Array(rows.begin(), rows.end());
  j["reference"] = ref ? Json(layout.entries[*ref].path) : Json();
  j["surfacesSame"] = ref ? Json(same) : Json();
  j["surface"] = ref ? kept : Json();
  return j;
}

std::vector<std::string> PackageFindingsOf(const Json& report) {
  std::set<std::string> found;
  if (!report.at("layout").array().empty()) found.insert("layout");
  for (const Json& row : report.at("entries").array())
    for (const Json& f : row.at("findings").array()) found.insert(f.string());
  std::vector<std::string> out;
  for (const std::string& n : PackageFindings())
    if (found.count(n)) out.push_back(n);
  return out;
}

namespace {

std::string Cell(const Json& v) {
  if (v.isNull()) return "-";
  if (v.isString()) return v.string();
  return v.dump(-1);
}

std::string Result(const Json& row) {
  const Json::Array& f = row.at("findings").array();
  if (f.empty()) return "ok";
  std::string s;
  for (const Json& x : f) s += (s.empty() ? "" : ", ") + x.string();
  return s;
}

// Rows of cells aligned in columns, the last one left ragged.
std::string Table(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
  std::vector<size_t> width;
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); ++c) {
      if (width.size() <= c) width.push_back(0);
      width[c] = std::max(width[c], r[c].size());
    }
  std::string out;
  for (const auto& r : rows) {
    std::string line = indent;
    for (size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

const char* const kColumns[] = {"target", "module", "size", "classes", "modules", "controls", "result"};

std::vector<std::string> RowCells(const Json& row) {
  return {Cell(row.at("target")), Cell(row.at("path")), Cell(row.at("size")),
          Cell(row.at("classes")), Cell(row.at("modules")), Cell(row.at("controls")), Result(row)};
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string PackageText(const Json& r) {
  std::string out = Table({{"package", r.at("package").string()},
                           {"plug-in", Cell(r.at("plugin"))},
                           {"reference", Cell(r.at("reference"))}},
                          "");
  std::vector<std::vector<std::string>> rows{{std::begin(kColumns), std::end(kColumns)}};
  for (const Json& row : r.at("entries").array()) rows.push_back(RowCells(row));
  out += "\n" + Table(rows, "");
  std::string details;
  for (const Json& row : r.at("entries").array()) {
    const std::string name = Cell(row.at("target")) + " " + row.at("path").string();
    if (!row.at("detail").isNull()) details += "  " + name + ": " + row.at("detail").string() + "\n";
    for (const Json& p : row.at("problems").array()) details += "  " + name + ": " + p.string() + "\n";
  }
  if (!details.empty()) out += "\n" + details;
  out += "\nlayout";
  if (r.at("layout").array().empty()) out += " as the package format lays it out\n";
  else {
    out += " problems\n";
    for (const Json& p : r.at("layout").array()) out += "  " + p.string() + "\n";
  }
  out += "\nsurfaces ";
  if (r.at("surfacesSame").isNull()) {
    out += "not compared: no module was read\n";
  } else if (r.at("surfacesSame").boolean()) {
    out += "the same in every module read, word widths and addresses aside\n";
  } else {
    out += "differ from " + r.at("reference").string() + "'s\n";
    for (const Json& row : r.at("entries").array()) {
      if (row.at("differences").array().empty()) continue;
      out += "  " + Cell(row.at("target")) + " " + row.at("path").string() + ":\n";
      for (const Json& c : row.at("differences").array()) {
        Change ch;
        ch.breaking = c.at("severity").string() == "breaking";
        ch.change = c.at("change").string();
        ch.where = c.at("where").string();
        ch.field = c.at("field").isString() ? c.at("field").string() : "";
        ch.before = c.at("before");
        ch.after = c.at("after");
        out += "    " + ChangeLine(ch) + "\n";
      }
    }
  }
  const std::vector<std::string> found = PackageFindingsOf(r);
  out += "\nfindings " + (found.empty() ? std::string("none") : Joined(found, ", ")) + "\n";
  return out;
}

std::string PackageHtml(const Json& r) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Package check: " + Escape(r.at("package").string()) + "</title>\n"
      "<style>\nbody { font-family: sans-serif; margin: 2em; }\n"
      "table { border-collapse: collapse; }\n"
      "th, td { border: 1px solid #999; padding: 0.2em 0.6em; text-align: left; }\n"
      "td.n { text-align: right; }\n.bad { color: #a00; }\n</style>\n</head>\n<body>\n"
      "<h1>Package check</h1>\n<p>" + Escape(r.at("package").string()) + "</p>\n<table>\n<tr>";
  for (const char* c : kColumns) out += std::string("<th>") + c + "</th>";
  out += "</tr>\n";
  for (const Json& row : r.at("entries").array()) {
    const std::vector<std::string> cells = RowCells(row);
    out += "<tr>";
    for (size_t c = 0; c < cells.size(); ++c) {
      const bool number = c >= 2 && c <= 5;
      const bool bad = c + 1 == cells.size() && cells[c] != "ok";
      out += std::string("<td") + (number ? " class=\"n\"" : bad ? " class=\"bad\"" : "") + ">" +
             Escape(cells[c]) + "</td>";
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
  auto list = [&](const std::string& title, const std::vector<std::string>& items) {
    if (items.empty()) return;
    out += "<h2>" + Escape(title) + "</h2>\n<ul>\n";
    for (const std::string& i : items) out += "<li>" + Escape(i) + "</li>\n";
    out += "</ul>\n";
  };
  std::vector<std::string> layout, details, diffs;
  for (const Json& p : r.at("layout").array()) layout.push_back(p.string());
  for (const Json& row : r.at("entries").array()) {
    const std::string name = Cell(row.at("target")) + " " + row.at("path").string();
    if (!row.at("detail").isNull()) details.push_back(name + ": " + row.at("detail").string());
    for (const Json& p : row.at("problems").array()) details.push_back(name + ": " + p.string());
    for (const Json& c : row.at("differences").array())
      diffs.push_back(name + ": " + c.at("severity").string() + " " + c.at("change").string() + " " +
                      c.at("where").string() +
                      (c.at("field").isString() ? ": " + c.at("field").string() + " " +
                                                      c.at("before").dump(-1) + " -> " +
                                                      c.at("after").dump(-1)
                                                : std::string()));
  }
  list("Layout problems", layout);
  list("Modules", details);
  list("Surfaces that differ from " + Cell(r.at("reference")), diffs);
  const std::vector<std::string> found = PackageFindingsOf(r);
  out += "<p>Findings: " + Escape(found.empty() ? "none" : Joined(found, ", ")) + "</p>\n</body>\n</html>\n";
  return out;
}

}  // namespace testhost
