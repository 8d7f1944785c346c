/*
 * Builds the grid of checks shown on the HTML pages, with a column for each check and a row for
 * each thing checked. ModuleCheckMatrix works from a Report in memory, PackageCheckMatrix from the
 * package report's JSON, and both take columns and wording from kChecks. Cells are matched to
 * columns by position alone, so each row must push one cell per column in the order of kChecks. A
 * cell left as constructed means that the check found nothing.
 */
#include "plugin_host/html_checks.h"

#include <algorithm>

#include "plugin_host/checks/checks.h"
#include "plugin_host/checks/exercise.h"
#include "plugin_host/package_check.h"

namespace testhost {

namespace {

// Gives the cell status for a check that did find something. The switch has no default, so a
// compiler can warn when a new Status lacks a case; the return after it shows such a value as
// Failed rather than hiding it.
CellStatus FoundStatus(const Check& c) {
  switch (c.status) {
    case Status::Failed: return CellStatus::Failed;
    case Status::Crashed: return CellStatus::Crashed;
    case Status::Warning: return CellStatus::Warning;
    case Status::Skipped: return CellStatus::Skipped;
  }
  return CellStatus::Failed;
}

// Comparing a std::string with the pointer compares the text, not the address.
bool Has(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

CheckMatrix::Column ColumnOf(const Check& c) { return {c.name, c.description}; }

// Checks that concern the package as a whole, never one of its files.
bool PackageWide(Finding f) { return f == Finding::NothingRun || f == Finding::PalettePicture; }

}  // namespace

CheckMatrix ModuleCheckMatrix(const Report& r, const std::string& anchor) {
  CheckMatrix m;
  // Keeps the file name only, for either kind of slash: "out/a.dll" gives "a.dll". With no slash
  // find_last_of returns npos, and npos + 1 wraps to 0, so the whole text is kept.
  CheckMatrix::Row row{r.module.substr(r.module.find_last_of("/\\") + 1), anchor, {}};
  for (const Check& c : kChecks) {
    if (!InScope(c, Scope::Module)) continue;
    m.columns.push_back(ColumnOf(c));
    CheckCell cell;
    // A finding comes first, so an unbalanced account that was reported still shows as found, even
    // after a fault. Only without one does the fault turn the cell into NotRun, where an untouched
    // cell would read as a check that found nothing.
    if (Has(r.findings, c.name)) cell = {FoundStatus(c), c.description};
    else if (c.finding == Finding::Unbalanced && EndedByFault(r))
      cell = {CellStatus::NotRun, "the run ended at a fault: the objects under way were never "
                                  "destroyed, so the reference account is no verdict"};
    row.cells.push_back(cell);
  }
  m.rows.push_back(row);
  return m;
}

CheckMatrix PackageCheckMatrix(const Json& r) {
  CheckMatrix m;
  for (const Check& c : kChecks) m.columns.push_back(ColumnOf(c));
  const Json::Array& entries = r.at("entries").array();
  for (size_t i = 0; i < entries.size(); ++i) {
    const Json& e = entries[i];
    std::vector<std::string> found;
    for (const Json& f : e.at("findings").array()) found.push_back(f.string());
    const std::string detail = e.at("detail").isString() ? e.at("detail").string() : "";
    // Why the module's own checks did not run, when they did not.
    std::optional<CheckCell> notRun;
    // The first match gives the reason, so a row with both no-runner and not-run shows no-runner.
    // The value stays empty when the module's own checks did run.
    if (Has(found, FindingName(Finding::NoRunner)))
      notRun = CheckCell{CellStatus::NoRunner, detail.empty() ? CheckOf(Finding::NoRunner).description : detail};
    else if (Has(found, FindingName(Finding::NotSelected)))
      notRun = CheckCell{CellStatus::Skipped, "not selected: --targets names other targets"};
    else if (Has(found, FindingName(Finding::NotRun)))
      notRun = CheckCell{CellStatus::NotRun, "only its headers were checked: no plugin-host runs it here"};
    else if (Has(found, FindingName(Finding::Unloadable)))
      notRun = CheckCell{CellStatus::NotRun, detail.empty() ? "it gave no report" : detail};
    const std::string target = e.at("target").isString() ? e.at("target").string() : "no module";
    CheckMatrix::Row row{target + " " + e.at("path").string(), "module-" + std::to_string(i + 1), {}};
    for (const Check& c : kChecks) {
      CheckCell cell;
      // The order matters. A finding beats the reason for not running: a row with no-runner shows
      // that check's own status in its column, and the reason in the columns of the module checks.
      // Differs needs its own branch because it rests on a comparison: without classes for this
      // entry, or without a verdict for the package, nothing was compared.
      if (PackageWide(c.finding)) cell = {CellStatus::NotApplicable, "a check of the package as a whole"};
      else if (Has(found, c.name)) cell = {FoundStatus(c), c.description};
      else if (c.scope == Scope::Module && notRun) cell = *notRun;
      else if (c.finding == Finding::Differs && (notRun || e.at("classes").isNull() ||
                                                 r.at("surfacesSame").isNull()))
        cell = {CellStatus::NotRun, "no surface of it was compared"};
      row.cells.push_back(cell);
    }
    m.rows.push_back(row);
  }
  // The package's own row: what the package check found of the package as a whole.
  const std::vector<Finding> all = PackageFindingsOf(r);
  CheckMatrix::Row pkg{"the package", "package", {}};
  for (const Check& c : kChecks) {
    const bool found = std::find(all.begin(), all.end(), c.finding) != all.end();
    // In this row the package-wide checks and the layout get a real result, the reverse of the
    // module rows, where the package-wide ones are NotApplicable. The layout cell goes by the
    // report's layout list, not by the findings.
    if (PackageWide(c.finding))
      pkg.cells.push_back(found ? CheckCell{FoundStatus(c), c.description} : CheckCell{});
    else if (c.finding == Finding::Layout)
      pkg.cells.push_back(r.at("layout").array().empty() ? CheckCell{}
                                                          : CheckCell{FoundStatus(c), c.description});
    else
      pkg.cells.push_back({CellStatus::NotApplicable, "a check of each module file, in its row"});
  }
  m.rows.push_back(pkg);
  return m;
}

}  // namespace testhost
