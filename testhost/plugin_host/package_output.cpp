/*
 * Renders a package report as plain text or as one HTML page. Both take the table's cells from the
 * same helpers and work out the findings from the report again at the end. The text gets a last
 * printable pass over the whole, while the page escapes each piece as it is added.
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

// Null becomes a dash and a string loses its JSON quotes; other values, such as a count of 12,
// stay as JSON writes them.
std::string Cell(const Json& v) {
  if (v.isNull()) return "-";
  if (v.isString()) return Printable(v.string());
  return v.dump(-1);
}

// PackageHtml compares this cell with "ok" to mark bad rows, so the word must stay the same in
// both places.
std::string Result(const Json& row) {
  const Json::Array& f = row.at("findings").array();
  if (f.empty()) return "ok";
  std::string s;
  for (const Json& x : f) s += (s.empty() ? "" : ", ") + x.string();
  return s;
}

// The order is shared with RowCells and with the column numbers PackageHtml aligns by; a new
// column means changing all three.
const char* const kColumns[] = {"target", "module", "size", "classes", "modules", "controls", "result"};

std::vector<std::string> RowCells(const Json& row) {
  return {Cell(row.at("target")), Cell(row.at("path")), Cell(row.at("size")),
          Cell(row.at("classes")), Cell(row.at("modules")), Cell(row.at("controls")), Result(row)};
}

std::vector<std::string> FindingNames(const std::vector<Finding>& found) {
  std::vector<std::string> names;
  for (Finding f : found) names.push_back(FindingName(f));
  return names;
}

// Works in one pass over the input, so the ampersand of a replacement is not escaped again. Single
// quotes are left alone: the result suits element text and double-quoted attributes, not
// single-quoted ones.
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
  // The header is a row like the others, so a report without entries still gives a table of one
  // row.
  std::vector<std::vector<std::string>> rows{{std::begin(kColumns), std::end(kColumns)}};
  for (const Json& row : r.at("entries").array()) rows.push_back(RowCells(row));
  out += "\n" + Table(rows, "");
  // Gathered apart from the output, so that the block and its blank line are left out when no row
  // has anything to tell.
  std::string details;
  for (const Json& row : r.at("entries").array()) {
    const std::string name = Cell(row.at("target")) + " " + Cell(row.at("path"));
    if (!row.at("detail").isNull())
      details += "  " + name + ": " + Printable(row.at("detail").string()) + "\n";
    const Json::Array& faults = row.at("faults").array();
    // Starts at the second fault: a row with three faults gives two lines here, and a row with one
    // or none gives no line.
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
    for (const Json& n : r.at("notes").array()) out += "  " + n.string() + "\n";
  }
  if (!r.at("pictures").array().empty()) {
    out += "\ntoolbar pictures missing\n";
    for (const Json& n : r.at("pictures").array()) out += "  " + n.string() + "\n";
  }
  out += "\nsurfaces ";
  // Three states: null when there was nothing to compare, else true or false. In the false case
  // the reference is read as a string, so the report must name one then, though the heading above
  // also takes a null.
  if (r.at("surfacesSame").isNull()) {
    out += "not compared: no module was read\n";
  } else if (r.at("surfacesSame").boolean()) {
    out += "the same in every module read, as Xojo code sees them\n";
  } else {
    out += "differ from " + r.at("reference").string() + "'s\n";
    for (const Json& row : r.at("entries").array()) {
      if (row.at("differences").array().empty()) continue;
      out += "  " + Cell(row.at("target")) + " " + Cell(row.at("path")) + ":\n";
      for (const Json& c : row.at("differences").array()) {
        out += "    " + Printable(ChangeLine(ChangeFromJson(c))) + "\n";
      }
    }
  }
  // The same function gives PackageMain its exit status, so the printed findings and the status
  // cannot drift apart.
  const std::vector<std::string> found = FindingNames(PackageFindingsOf(r));
  out += "\nfindings " + (found.empty() ? std::string("none") : Joined(found, ", ")) + "\n";
  // Names from the package, whatever bytes they hold, each line one line.
  return Printable(out, true);
}

// Unlike the text, the page says nothing about a correct layout or about surfaces that agree: a
// section appears only when it has items.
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
      // Columns 2 to 5 are size, classes, modules and controls, aligned right. The result is
      // column 6, so a cell is never both a number and bad.
      const bool number = c >= 2 && c <= 5;
      const bool bad = c + 1 == cells.size() && cells[c] != "ok";
      out += std::string("<td") + (number ? " class=\"n\"" : bad ? " class=\"bad\"" : "") + ">" +
             Escape(cells[c]) + "</td>";
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
  // Escapes the title and the items itself, so callers hand over raw text; text escaped beforehand
  // would show its entities on the page.
  auto list = [&](const std::string& title, const std::vector<std::string>& items) {
    if (items.empty()) return;
    out += "<h2>" + Escape(title) + "</h2>\n<ul>\n";
    for (const std::string& i : items) out += "<li>" + Escape(i) + "</li>\n";
    out += "</ul>\n";
  };
  std::vector<std::string> layout, notes, pictures, details, diffs;
  for (const Json& p : r.at("pictures").array()) pictures.push_back(p.string());
  for (const Json& p : r.at("layout").array()) layout.push_back(p.string());
  for (const Json& n : r.at("notes").array()) notes.push_back(n.string());
  for (const Json& row : r.at("entries").array()) {
    // The path stays raw here because the list escapes it; only the target goes through Cell,
    // which turns a null into a dash.
    const std::string name = Cell(row.at("target")) + " " + row.at("path").string();
    if (!row.at("detail").isNull()) details.push_back(name + ": " + row.at("detail").string());
    const Json::Array& faults = row.at("faults").array();
    for (size_t k = 1; k < faults.size(); ++k) details.push_back(name + ": " + faults[k].string());
    for (const Json& p : row.at("problems").array()) details.push_back(name + ": " + p.string());
    // Only a change with a field name shows its two values. They are written as JSON, so a string
    // keeps its quotes and the string "1" can be told from the number 1.
    for (const Json& c : row.at("differences").array())
      diffs.push_back(name + ": " + c.at("severity").string() + " " + c.at("change").string() + " " +
                      c.at("where").string() +
                      (c.at("field").isString() ? ": " + c.at("field").string() + " " +
                                                      c.at("before").dump(-1) + " -> " +
                                                      c.at("after").dump(-1)
                                                : std::string()));
  }
  list("Layout problems", layout);
  list("Notes", notes);
  list("Toolbar pictures missing", pictures);
  list("Modules", details);
  list("Surfaces that differ from " + Cell(r.at("reference")), diffs);
  const std::vector<std::string> found = FindingNames(PackageFindingsOf(r));
  out += "<p>Findings: " + Escape(found.empty() ? "none" : Joined(found, ", ")) + "</p>\n</body>\n</html>\n";
  return out;
}

}  // namespace testhost
