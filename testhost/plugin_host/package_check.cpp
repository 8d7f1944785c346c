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
#include "plugin_host/package_hosts.h"
#include "plugin_host/package_tree.h"
#include "report/report_diff.h"

namespace testhost {

namespace fs = std::filesystem;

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
  if (layout.entries.empty() && layout.plugin.empty() && !HoldsBuildResources(tree)) {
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

std::vector<Finding> PackageFindingsOf(const Json& report) {
  std::set<Finding> found;
  if (!report.at("layout").array().empty()) found.insert(Finding::Layout);
  for (const Json& row : report.at("entries").array())
    for (const Json& f : row.at("findings").array())
      if (std::optional<Finding> named = FindingNamed(f.string())) found.insert(*named);
  return std::vector<Finding>(found.begin(), found.end());
}

}  // namespace testhost
