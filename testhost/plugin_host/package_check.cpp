#include "plugin_host/package_check.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/json_read.h"
#include "base/paths.h"
#include "base/process.h"
#include "fakehost/module_file.h"
#include "plugin_host/checks/layout.h"
#include "plugin_host/checks/palette.h"
#include "plugin_host/checks/surfaces.h"
#include "plugin_host/package_digest.h"
#include "plugin_host/package_hosts.h"
#include "plugin_host/package_tree.h"
#include "report/report.h"
#include "report/report_diff.h"

namespace testhost {

namespace fs = std::filesystem;

namespace {

// What a module's plugin-host may print, on each of its two streams.
constexpr size_t kOutputBytes = size_t{16} << 20;

// One module file of the package on its way through the check.
struct ModuleRun {
  const Entry* entry;
  std::set<Finding> found;     // in the rows' order
  Json detail;                 // why it was not read, or its fault's line
  std::optional<Json> report;  // its plugin-host's report
};

// A count of each kind of registration a report holds.
int CountOf(const Json& report, const char* kind) {
  const Json& v = report.at(kind);
  return v.isArray() ? static_cast<int>(v.array().size()) : 0;
}

bool IsPackage(const PackageOptions& o, const Tree& tree, const Layout& layout,
               std::string* error) {
  if (!layout.entries.empty() || !layout.plugin.empty() || HoldsBuildResources(tree)) return true;
  *error = o.package +
           (fs::is_directory(PathOf(o.package)) ? " is a directory, not a module file nor a package"
                                                : " is not a package") +
           " (no " + kBuildResources + " folder in it)";
  return false;
}

// What the layout found of each module file: misplaced, or no module at all.
std::vector<ModuleRun> RunsOf(const Layout& layout) {
  std::vector<ModuleRun> runs;
  for (const Entry& e : layout.entries) {
    ModuleRun m{&e, {}, Json(), std::nullopt};
    if (layout.misplaced.count(e.path)) m.found.insert(Finding::Layout);
    if (e.machO) {
      m.found.insert(Finding::NotRun);
      m.detail = "not run: no plugin-host runs Mac or iOS modules here; its headers were "
                 "checked against its folder";
    } else if (e.target.empty()) {
      m.found.insert(Finding::Unloadable);
      m.detail = "not a module";
    }
    runs.push_back(std::move(m));
  }
  return runs;
}

// Why a module's plugin-host gave no report: its own line, among what an
// emulator may print before it, naming the module by its place in the
// package rather than the copy it was started from.
std::string NoReportLine(const ProcessResult& p, const Entry& e) {
  std::string line;
  for (const std::string& l : Lines(p.err))
    if (l.rfind("plugin-host: ", 0) == 0 || line.empty()) line = l;
  if (line.empty()) line = "exit " + std::to_string(p.exitCode) + ", no report";
  const std::string copy = NameOf(e.disk);
  for (size_t at; (at = line.find(copy)) != std::string::npos;) line.replace(at, copy.size(), e.path);
  if (line.rfind("plugin-host: ", 0) == 0) line = line.substr(13);
  return line;
}

// A module's report, and what its run found, as the report says: the
// package check decides none of a module's findings again.
void TakeReport(Json r, ModuleRun* m) {
  if (std::optional<std::string> why = UnknownSchema(r)) {
    m->found.insert(Finding::Unloadable);
    m->detail = "its plugin-host wrote " + *why;
    return;
  }
  const Json& findings = r.at("findings");
  if (!findings.isArray()) {
    m->found.insert(Finding::Unloadable);
    m->detail = "its plugin-host wrote a report of schema " + r.at("schema").dump(-1) +
                ", without findings";
    return;
  }
  for (const Json& name : findings.array()) {
    const std::optional<Finding> f = name.isString() ? FindingNamed(name.string()) : std::nullopt;
    if (f && CheckOf(*f).scope == Scope::Module) m->found.insert(*f);
  }
  // The first member that faulted or hung, else the fault that ended the run.
  const Json& memberFaults = r.at("memberFaults");
  if (memberFaults.isArray() && !memberFaults.array().empty())
    m->detail = memberFaults.array()[0].at("line");
  else if (r.at("fault").isObject())
    m->detail = r.at("fault").at("line");
  m->report = std::move(r);
}

void ReadResult(const ProcessResult& p, ModuleRun* m) {
  if (!p.started) {
    m->found.insert(Finding::NoRunner);
    m->detail = p.error;
    return;
  }
  if (p.outputCapped) {
    m->found.insert(Finding::Unloadable);
    m->detail = "its plugin-host printed more than " + std::to_string(kOutputBytes >> 20) +
                " MiB: it was ended, and what it printed is not taken for a report";
    return;
  }
  if (p.timedOut) {
    m->found.insert(Finding::Unloadable);
    m->detail = "no report after 900 seconds: its plugin-host was ended";
    return;
  }
  std::string why;
  std::optional<Json> r = p.exitCode == 2 ? std::nullopt : ParseJson(p.out, &why);
  if (!r || !r->isObject()) {
    m->found.insert(Finding::Unloadable);
    m->detail = NoReportLine(p, *m->entry);
    return;
  }
  TakeReport(std::move(*r), m);
}

// A plugin-host that ended with a failure and printed nothing at all never
// ran: plugin-host itself always writes a report or its line. Wine on a
// loaded machine now and then ends a process so as it starts.
bool NeverRan(const ProcessResult& p) {
  return p.started && !p.timedOut && !p.outputCapped && p.exitCode != 0 && p.out.empty() &&
         p.err.empty();
}

// Whether --targets leaves a row of `target` to this check: every row when
// it is not given; rows of no module, and Mac and iOS modules, which no
// check runs, always.
bool Selected(const PackageOptions& o, const std::string& target, bool machO) {
  return o.targets.empty() || target.empty() || machO || o.targets.count(target) > 0;
}

// Every module, each by its own target's plugin-host, at most `o.jobs` at
// once; none where that host does not run (its runner is missing or broken).
void StartModules(const PackageOptions& o, std::vector<ModuleRun>* runs) {
  for (ModuleRun& m : *runs)
    if (!Selected(o, m.entry->target, m.entry->machO)) {
      m.found.insert(Finding::NotSelected);
      m.detail = "not selected";
    }
  std::set<std::string> targets;
  for (const ModuleRun& m : *runs)
    if (!m.entry->target.empty() && !m.entry->machO && !m.found.count(Finding::NotSelected))
      targets.insert(m.entry->target);
  const std::map<std::string, std::string> broken = BrokenRunners(targets, o);
  std::vector<std::vector<std::string>> commands;
  std::vector<ModuleRun*> started;
  for (ModuleRun& m : *runs) {
    if (m.entry->target.empty() || m.entry->machO || m.found.count(Finding::NotSelected)) continue;
    if (auto b = broken.find(m.entry->target); b != broken.end()) {
      m.found.insert(Finding::NoRunner);
      m.detail = b->second;
      continue;
    }
    std::string why;
    std::optional<std::vector<std::string>> cmd = HostCommand(m.entry->target, o, &why);
    if (!cmd) {
      m.found.insert(Finding::NoRunner);
      m.detail = why;
      continue;
    }
    cmd->push_back(NameOf(m.entry->disk));
    cmd->push_back("--json");
    cmd->insert(cmd->end(), o.moduleArgs.begin(), o.moduleArgs.end());
    commands.push_back(*cmd);
    started.push_back(&m);
  }
  RunLimits limits;
  limits.jobs = o.jobs;
  limits.outputBytes = kOutputBytes;
  std::vector<ProcessResult> results = RunAll(commands, limits);
  // Those that never ran, started once more.
  std::vector<std::vector<std::string>> again;
  std::vector<size_t> at;
  for (size_t k = 0; k < results.size(); ++k)
    if (NeverRan(results[k])) again.push_back(commands[k]), at.push_back(k);
  if (!again.empty()) {
    std::vector<ProcessResult> rerun = RunAll(again, limits);
    for (size_t i = 0; i < at.size(); ++i) results[at[i]] = std::move(rerun[i]);
  }
  for (size_t k = 0; k < started.size(); ++k) ReadResult(results[k], started[k]);
}

// Whether a report holds the module's whole surface: no fault, or one in a
// member, called after every record was read.
bool WholeSurface(const Json& r) {
  const Json& fault = r.at("fault");
  return !fault.isObject() || fault.at("phase") == Json("member");
}

// What a row keeps of its module's report for the decisions made across
// rows (the comparison, the toolbar pictures): the normalised report
// without the module's path (a copy's, in the scratch folder) and its
// function table.
Json RowSurface(const Json& report) {
  const Json normalised = Normalised(report);
  Json::Object kept;
  for (const auto& [k, v] : normalised.object())
    if (k != "module" && k != "functions") kept[k] = v;
  return kept;
}

Json RowOf(const ModuleRun& m, const Tree& tree) {
  const Entry& e = *m.entry;
  Json row;
  row["path"] = e.path;
  // A folder package's file reached through a link: the name it links to.
  const auto link = tree.links.find(e.path);
  row["link"] = link == tree.links.end() ? Json() : Json(link->second);
  row["folder"] = e.folder;
  row["file"] = e.file;
  row["target"] = e.target.empty() ? Json() : Json(e.target);
  row["size"] = e.size;
  Json::Array findings;
  for (Finding f : m.found) findings.push_back(FindingName(f));
  row["findings"] = findings;
  row["detail"] = m.detail;
  // Every member that faulted or hung, and a fault that ended the run.
  Json::Array faults;
  if (m.report) {
    const Json& members = m.report->at("memberFaults");
    if (members.isArray())
      for (const Json& f : members.array()) faults.push_back(f.at("line"));
    const Json& fault = m.report->at("fault");
    if (fault.isObject() && !(fault.at("phase") == Json("member"))) faults.push_back(fault.at("line"));
  }
  row["faults"] = faults;
  row["differences"] = Json::Array{};
  row["surface"] = m.report ? RowSurface(*m.report) : Json();
  static const Json kNoReport;
  const Json& r = m.report ? *m.report : kNoReport;
  row["ranAs"] = r.at("target");
  row["pointerBytes"] = r.at("pointerBytes");
  row["classes"] = m.report ? Json(CountOf(r, "classes")) : Json();
  row["modules"] = m.report ? Json(CountOf(r, "modules")) : Json();
  row["controls"] = m.report ? Json(CountOf(r, "controls")) : Json();
  row["reportedVersion"] = r.at("reportedVersion");
  row["problems"] = r.at("problems").isArray() ? r.at("problems") : Json(Json::Array{});
  return row;
}

}  // namespace

std::optional<Json> CheckPackage(const PackageOptions& o, std::string* error) {
  Tree tree;
  if (!ReadTree(o.package, &tree, error, o.limits)) return std::nullopt;
  Layout layout;
  CheckLayout(o.package, tree, &layout);
  // What reading the package refused or read once comes first.
  layout.problems.insert(layout.problems.begin(), tree.problems.begin(), tree.problems.end());
  layout.misplaced.insert(tree.named.begin(), tree.named.end());
  if (!IsPackage(o, tree, layout, error)) return std::nullopt;
  std::vector<ModuleRun> runs = RunsOf(layout);
  StartModules(o, &runs);
  Json::Array rows;
  for (const ModuleRun& m : runs) rows.push_back(RowOf(m, tree));

  Json j;
  j["schema"] = kPackageReportSchema;
  j["package"] = o.package;
  j["digest"] = ListingDigest(tree);
  j["plugin"] = layout.plugin.empty() ? Json() : Json(layout.plugin);
  j["moduleArguments"] = Json::Array(o.moduleArgs.begin(), o.moduleArgs.end());
  j["layout"] = Json::Array(layout.problems.begin(), layout.problems.end());
  j["notes"] = Json::Array(layout.notes.begin(), layout.notes.end());
  Json palette;
  if (!layout.palette.empty()) {
    palette["folder"] = layout.palette;
    palette["files"] = Json::Array(layout.paletteFiles.begin(), layout.paletteFiles.end());
  }
  j["palette"] = palette;
  j["entries"] = rows;
  DecideAcrossRows(&j);
  return j;
}

void DecideAcrossRows(Json* j) {
  // The rows as they stand, without what an earlier decision added.
  std::vector<Json> rows;
  std::vector<const Json*> compared, read;
  std::vector<std::string> targets;
  for (const Json& row : j->at("entries").array()) rows.push_back(row);
  for (const Json& row : rows) {
    const Json& surface = row.at("surface");
    read.push_back(surface.isObject() ? &surface : nullptr);
    compared.push_back(surface.isObject() && WholeSurface(surface) ? &surface : nullptr);
    targets.push_back(row.at("target").isString() ? row.at("target").string() : "");
  }
  const Comparison c = CompareSurfaces(compared, targets);
  const Json& palette = j->at("palette");
  std::vector<std::string> pictures;
  if (palette.isObject()) {
    std::set<std::string> files;
    for (const Json& f : palette.at("files").array()) files.insert(f.string());
    pictures = MissingPictures(palette.at("folder").string(), files, read);
  }
  const int64_t modulesRun =
      std::count_if(read.begin(), read.end(), [](const Json* r) { return r != nullptr; });
  // The rows' own keys change from here on; `read` and `compared` are not used again.
  Json::Array entries;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::set<Finding> found;
    for (const Json& f : rows[i].at("findings").array())
      if (std::optional<Finding> named = FindingNamed(f.string()); named && *named != Finding::Differs)
        found.insert(*named);
    if (!c.differences[i].empty()) found.insert(Finding::Differs);
    Json::Array names, d;
    for (Finding f : found) names.push_back(FindingName(f));
    for (const Change& change : c.differences[i]) d.push_back(ChangeJson(change));
    rows[i]["findings"] = names;
    rows[i]["differences"] = d;
    entries.push_back(std::move(rows[i]));
  }
  (*j)["pictures"] = Json::Array(pictures.begin(), pictures.end());
  (*j)["modulesRun"] = modulesRun;
  (*j)["reference"] = c.reference ? entries[*c.reference].at("path") : Json();
  (*j)["surfacesSame"] = c.reference ? Json(c.same()) : Json();
  (*j)["surface"] = c.surface;
  (*j)["entries"] = std::move(entries);
}

std::optional<std::string> UnknownSchema(const Json& report) {
  const bool package = !report.at("entries").isNull();
  const Json& schema = report.at("schema");
  const int first = package ? 1 : 3, last = package ? kPackageReportSchema : kReportSchema;
  if (schema.isInteger() && schema.integer() >= first && schema.integer() <= last)
    return std::nullopt;
  const std::string known = package ? "package reports of schema 1 to " +
                                          std::to_string(kPackageReportSchema)
                                    : "module reports of schema 3 to " + std::to_string(kReportSchema);
  return std::string(package ? "a package report" : "a report") + " of schema " +
         (schema.isNull() ? std::string("none") : schema.dump(-1)) + "; this plugin-host reads " +
         known;
}

std::vector<Finding> PackageFindingsOf(const Json& report) {
  std::set<Finding> found;
  if (!report.at("layout").array().empty()) found.insert(Finding::Layout);
  if (report.at("modulesRun").isInteger() && report.at("modulesRun").integer() == 0)
    found.insert(Finding::NothingRun);
  if (report.at("pictures").isArray() && !report.at("pictures").array().empty())
    found.insert(Finding::PalettePicture);
  for (const Json& row : report.at("entries").array())
    for (const Json& f : row.at("findings").array())
      if (std::optional<Finding> named = FindingNamed(f.string())) found.insert(*named);
  return std::vector<Finding>(found.begin(), found.end());
}

}  // namespace testhost
