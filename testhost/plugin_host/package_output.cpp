/*
 * Renders a package report as plain text and supplies the columns, row cells and finding names
 * that the HTML page shares. PackageText builds the parts from top to bottom: heading table,
 * module table, details, layout, notes, pictures, surfaces, findings. The whole text passes
 * through Printable once more as it is returned.
 */
#include "plugin_host/package_output.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/paths.h"
#include "plugin_host/exit_policy.h"
#include "plugin_host/package_check.h"
#include "plugin_host/text_table.h"
#include "report/report_diff.h"

namespace testhost {

namespace {

std::string Cell(const Json& v) {
  if (v.isNull()) return "-";
  if (v.isString()) return Printable(v.string());
  return v.dump(-1);
}

std::string Result(const Json& row) {
  const Json::Array& f = row.at("findings").array();
  // ModulesTable in the HTML page compares with this exact word to leave a row unstyled, so it has
  // to change in both places.
  if (f.empty()) return "ok";
  std::string s;
  for (const Json& x : f) s += (s.empty() ? "" : ", ") + x.string();
  return s;
}

std::vector<std::string> FindingNames(const std::vector<Finding>& found) {
  std::vector<std::string> names;
  for (Finding f : found) names.push_back(FindingName(f));
  return names;
}

}  // namespace

const std::vector<std::string>& PackageColumns() {
  // Built on the first call and kept, so the reference returned stays valid. The order must match
  // the cells of PackageRowCells.
  static const std::vector<std::string> columns = {"target",  "module",   "size",  "classes",
                                                   "modules", "controls", "result"};
  return columns;
}

std::vector<std::string> PackageRowCells(const Json& row) {
  // One cell for each column of PackageColumns, in its order, with the findings last. The HTML
  // page picks out the link, the numbers and the result by position.
  return {Cell(row.at("target")), Cell(row.at("path")), Cell(row.at("size")),
          Cell(row.at("classes")), Cell(row.at("modules")), Cell(row.at("controls")), Result(row)};
}

std::vector<std::string> PackageFindingNames(const Json& report) {
  return FindingNames(PackageFindingsOf(report));
}

std::string PackageText(const Json& r) {
  std::string out = Table({{"package", r.at("package").string()},
                           {"plug-in", Cell(r.at("plugin"))},
                           {"reference", Cell(r.at("reference"))}},
                          "");
  // The column names are simply the first row, so Table lines them up with the cells below.
  std::vector<std::vector<std::string>> rows{PackageColumns()};
  for (const Json& row : r.at("entries").array()) rows.push_back(PackageRowCells(row));
  out += "\n" + Table(rows, "");
  // Collected apart from `out`, so the blank line before the details is written only if there are
  // some.
  std::string details;
  for (const Json& row : r.at("entries").array()) {
    const std::string name = Cell(row.at("target")) + " " + Cell(row.at("path"));
    if (!row.at("detail").isNull())
      details += "  " + name + ": " + Printable(row.at("detail").string()) + "\n";
    const Json::Array& faults = row.at("faults").array();
    // Starts at the second fault: with faults A and B this loop adds B, after the row's detail.
    for (size_t k = 1; k < faults.size(); ++k)
      details += "  " + name + ": " + Printable(faults[k].string()) + "\n";
    for (const Json& p : row.at("problems").array())
      details += "  " + name + ": " + Printable(p.string()) + "\n";
  }
  if (!details.empty()) out += "\n" + details;
  out += "\nlayout";
  if (r.at("layout").array().empty()) out += " as the package format lays it out\n";
  else {
    out += " problems\n";
    for (const Json& p : r.at("layout").array()) out += "  " + Printable(p.string()) + "\n";
  }
  if (!r.at("notes").array().empty()) {
    out += "\nnotes\n";
    // Added as it stands, like the pictures below; the Printable call over the finished text
    // covers both.
    for (const Json& n : r.at("notes").array()) out += "  " + n.string() + "\n";
  }
  if (!r.at("pictures").array().empty()) {
    out += "\ntoolbar pictures missing\n";
    for (const Json& n : r.at("pictures").array()) out += "  " + n.string() + "\n";
  }
  out += "\nsurfaces ";
  // Null means that no comparison was made and must be tested before `boolean()` is read.
  if (r.at("surfacesSame").isNull()) {
    out += "not compared: no module was read\n";
  } else if (r.at("surfacesSame").boolean()) {
    out += "the same in every module read, as Xojo code sees them\n";
  } else {
    out += "differ from " + r.at("reference").string() + "'s\n";
    for (const Json& row : r.at("entries").array()) {
      // Rows without differences are left out, so the list names just the modules that depart from
      // the reference.
      if (row.at("differences").array().empty()) continue;
      out += "  " + Cell(row.at("target")) + " " + Cell(row.at("path")) + ":\n";
      for (const Json& c : row.at("differences").array()) {
        out += "    " + Printable(ChangeLine(ChangeFromJson(c))) + "\n";
      }
    }
  }
  const std::vector<std::string> found = FindingNames(PackageFindingsOf(r));
  out += "\nfindings " + (found.empty() ? std::string("none") : Joined(found, ", ")) + "\n";
  // Names from the package, whatever bytes they hold, each line one line.
  return Printable(out, true);
}

}  // namespace testhost
