// The package check as a page: the matrix of checks, the table of modules,
// the package's own section, one section per module file with its faults
// and problems at the top, and the surface as the reference module
// registered it, each row's faults beside the member they happened in.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "plugin_host/html_checks.h"
#include "plugin_host/package_output.h"
#include "report/html_page.h"

namespace testhost {

namespace {

// Rules this page adds to the head that HtmlHead builds. `td.n` is the class ModulesTable puts on
// its number columns, so the two must change together.
constexpr const char kStyle[] = R"(
body { margin: 0; background: #f6f7f9; color: #1d2430; font: 15px/1.5 sans-serif; }
main { max-width: 1180px; margin: 0 auto; padding: 24px 32px 48px; background: #fff; }
h2 { margin: 36px 0 6px; padding-top: 10px; border-top: 2px solid #d7dce3; }
a { color: #1a56b0; text-decoration: none; }
code { font: 13px/1.4 monospace; white-space: pre-wrap; word-break: break-word; }
table { border-collapse: collapse; margin: 4px 0 12px; }
th, td { border: 1px solid #c9cfd8; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
th { background: #eef1f5; }
td.n { text-align: right; }
.counts { color: #56627a; font-size: 13px; }
)";

// Null gives "-", a string its bare text without JSON quotes, and other values their dump, so the
// number 3 gives "3". The result is not escaped: it must go through HtmlEscape or Code before it
// reaches the page.
std::string Str(const Json& v) {
  if (v.isNull()) return "-";
  return v.isString() ? v.string() : v.dump(-1);
}

// Takes raw text and escapes it here. Text that is already escaped would show its entities to the
// reader.
std::string Code(const std::string& s) { return "<code>" + HtmlEscape(s) + "</code>"; }

// `h`: the heading's tag, h2 for the package's own lists, h3 for a module's.
void List(std::string* out, const char* h, const std::string& title,
          const std::vector<std::string>& items, const char* cls = nullptr) {
  // An empty list writes nothing, not even its heading, which is why the callers pass their lists
  // without testing them first.
  if (items.empty()) return;
  *out += std::string(cls ? "<div class=\"" + std::string(cls) + "\">" : "") + "<" + h + ">" +
          HtmlEscape(title) + "</" + h + ">\n<ul>\n";
  for (const std::string& i : items) *out += "<li>" + HtmlEscape(i) + "</li>\n";
  *out += std::string("</ul>\n") + (cls ? "</div>\n" : "");
}

std::vector<std::string> Strings(const Json& a) {
  std::vector<std::string> v;
  for (const Json& x : a.array()) v.push_back(Str(x));
  return v;
}

// "a, b, c", or "none".
std::string Series(const std::vector<std::string>& v) {
  // The separator goes before an item once something has been written, so no comma is left at the
  // end.
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
  return s.empty() ? "none" : s;
}

// The name a fault's line gives a member: a method's name, before its
// parameters and result.
std::string MemberName(const std::string& declaration) {
  // Cuts at the first parenthesis or space: "Open(x As Integer) As Boolean" gives "Open". With
  // neither in the text find_first_of returns npos, and the whole text is the name.
  return declaration.substr(0, declaration.find_first_of("( "));
}

// One line for a member record: its declaration, or "Name as Type", or its name.
std::string MemberLine(const Json& m) {
  const Json::Object& o = m.object();
  // A declaration already holds the name, parameters and result, so it is taken whole and the
  // pieces below are not added to it. `faults` compares this same line with the text of faults, so
  // its wording matters beyond display.
  if (o.count("declaration") && o.at("declaration").isString()) return o.at("declaration").string();
  // Built from what the record has: name "Count", type "Integer" and value "3" give "Count as
  // Integer = 3". A record without a name falls back to its dump, so its row is not blank.
  std::string line = o.count("name") ? Str(o.at("name")) : m.dump(-1);
  if (o.count("type") && o.at("type").isString()) line += " as " + o.at("type").string();
  if (o.count("value") && o.at("value").isString()) line += " = " + o.at("value").string();
  // A field is an object with a "text" or a plain value; both are joined after a colon, as in
  // "Point: x, y".
  if (o.count("fields") && o.at("fields").isArray()) {
    std::string f;
    for (const Json& x : o.at("fields").array())
      f += (f.empty() ? "" : ", ") +
           (x.isObject() && x.object().count("text") ? Str(x.at("text")) : Str(x));
    line += ": " + f;
  }
  return line;
}

// "Shared methods" for "sharedMethods".
std::string Title(const std::string& key) {
  std::string t;
  for (char c : key) {
    // `c` is a copy, so lowering it leaves the key as it was. The cast to unsigned char is needed
    // because std::isupper is undefined for a negative char.
    if (std::isupper(static_cast<unsigned char>(c))) t += ' ', c = static_cast<char>(std::tolower(c));
    t += t.empty() ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
  }
  return t;
}

// A record's keys, members first in the order a reader looks for them.
std::vector<std::string> KeysInOrder(const Json::Object& o) {
  // The keys listed here come first if the record has them; the rest follow in the object's own
  // order. Each key is returned once, since the second loop skips those already taken.
  static const char* const kFirst[] = {"properties", "methods", "events", "constants",
                                       "sharedProperties", "sharedMethods"};
  std::vector<std::string> keys;
  for (const char* k : kFirst)
    if (o.count(k)) keys.push_back(k);
  for (const auto& [k, v] : o)
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  return keys;
}

// Looks at the first element alone and takes the list to be uniform. An empty array is no list of
// records, so callers may take `front()` once this has returned true.
bool IsRecords(const Json& v) {
  return v.isArray() && !v.array().empty() && v.array().front().isObject();
}

// A record that holds registrations of its own (a module's classes), not a member.
bool IsRegistration(const Json& v) {
  // `v` must be an object, which IsRecords has established for the first record of a list. The
  // missing declaration tells a class from a method, and the lists inside it tell a class from a
  // property, which has a name too.
  const Json::Object& o = v.object();
  return o.count("name") && !o.count("declaration") &&
         (o.count("methods") || o.count("properties") || o.count("classes"));
}

// "class" for the records of "classes", and so on.
std::string KindWord(const std::string& key) {
  // A key that is not in this table is returned unchanged, so a new kind of registration still
  // gets a heading.
  const std::pair<const char*, const char*> words[] = {
      {"classes", "class"},       {"classExtensions", "class extension"},
      {"controls", "control"},    {"mobileControls", "mobile control"},
      {"interfaces", "interface"}, {"modules", "module"}};
  for (const auto& [plural, one] : words)
    if (key == plural) return one;
  return key;
}

// Writes the surface section to the end of the caller's string. `render` goes through the kinds
// and hands each list to `registration`, which calls itself for nested registrations, or to
// `members`, which asks `faults` for the rows under each member. The report and the string are
// held by reference and must outlive the object.
class SurfacePage {
 public:
  SurfacePage(const Json& report, std::string* out) : r_(report), out_(*out) {}

  void render() {
    const Json& s = r_.at("surface");
    out_ += "<h2 id=\"surface\">Surface</h2>\n";
    // Without a surface object the heading still stands, so links to #surface have somewhere to
    // land.
    if (!s.isObject()) {
      out_ += "<p>No module was read: there is no surface to show.</p>\n";
      return;
    }
    out_ += "<p>As " + Code(Str(r_.at("reference"))) +
            " registered it; every other module read is compared with it. A member that "
            "faulted in a module names the module beside it.</p>\n";
    // This fixes the order of the sections. A kind the surface lacks, or whose value is empty or
    // no list of objects, is skipped without a heading.
    const char* const kinds[] = {"classes",       "classExtensions", "controls", "interfaces",
                                 "modules",       "globalMethods",   "enums",    "structures",
                                 "databaseEngines", "cursors",       "tables"};
    for (const char* kind : kinds) {
      const Json::Object& o = s.object();
      if (!o.count(kind) || !IsRecords(o.at(kind))) continue;
      // The first record decides for the whole list whether its records get sections of their own
      // or become rows of one table.
      if (IsRegistration(o.at(kind).array().front())) {
        for (const Json& rec : o.at(kind).array()) registration(kind, rec, "", 3);
      } else {
        // These members belong to no class, so the empty name makes `members` leave out the search
        // for faults.
        members(kind, "", o.at(kind), 3);
      }
    }
  }

 private:
  void registration(const std::string& kind, const Json& rec, const std::string& scope, int level) {
    // Nested registrations show their full path: "Inner" within the scope "Outer" is headed
    // "Outer.Inner", and that name is the scope for what it holds in turn.
    const std::string name = scope.empty() ? Str(rec.at("name")) : scope + "." + Str(rec.at("name"));
    std::string id = "surface-";
    // Characters other than letters and digits become '-', so the first section, a class A.B, gets
    // the id "surface-classes-A-B-1".
    for (char c : kind + "-" + name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    // The running number keeps ids apart when two names become alike after the replacement, as
    // "A.B" and "A-B" do.
    id += "-" + std::to_string(++serial_);
    const std::string h = "h" + std::to_string(level);
    const Json::Object& o = rec.object();
    // A record's own "kind" goes before the word derived from the list it stands in.
    out_ += "<" + h + " id=\"" + id + "\">" +
            HtmlEscape(o.count("kind") && o.at("kind").isString() ? o.at("kind").string()
                                                                   : KindWord(kind)) +
            " " + Code(name) + "</" + h + ">\n";
    if (o.count("superclass") && o.at("superclass").isString())
      out_ += "<p>Superclass: " + Code(o.at("superclass").string()) + "</p>\n";
    for (const std::string& key : KeysInOrder(o)) {
      const Json& value = o.at(key);
      // Plain values such as the name and the superclass are passed over here; lists of objects
      // are what remains.
      if (!IsRecords(value)) continue;
      if (IsRegistration(value.array().front())) {
        // Headings go one level deeper for each nesting and stop at 6, since HTML has no h7.
        for (const Json& sub : value.array()) registration(key, sub, name, std::min(level + 1, 6));
      } else {
        // Passes the record's own name, not the scoped one, because `faults` matches on the class
        // name it is given here.
        members(key, Str(rec.at("name")), value, std::min(level + 1, 6));
      }
    }
  }

  // A table of members, each row's faults and problems in `cls`'s member after it.
  void members(const std::string& title, const std::string& cls, const Json& list, int level) {
    const std::string h = "h" + std::to_string(level);
    out_ += "<" + h + ">" + HtmlEscape(Title(title)) + "</" + h + ">\n<table class=\"members\">\n";
    for (const Json& m : list.array()) {
      // Kept unescaped: Code escapes it for the page, while `faults` needs the raw text to compare
      // with the report.
      const std::string line = MemberLine(m);
      out_ += "<tr><td class=\"decl\">" + Code(line) + "</td></tr>\n";
      if (!cls.empty()) faults(cls, m, line);
    }
    out_ += "</table>\n";
  }

  void faults(const std::string& cls, const Json& m, const std::string& line) {
    const Json::Object& o = m.object();
    // A record with a declaration is matched as a method, by name and declaration; one without, by
    // its name alone.
    const bool method = o.count("declaration") != 0;
    const std::string name = method ? MemberName(line) : Str(o.count("name") ? o.at("name") : Json());
    // The space in front and the " (" behind make the match whole: " Canvas.Open (" is not found
    // in " MyCanvas.Open (" or in " Canvas.OpenAll (".
    const std::string needle = " " + cls + "." + name + " (";
    // Overloads share one name, so a method's fault must also quote the exact declaration;
    // otherwise it would appear under each overload.
    const std::string declared = "\"" + line + "\")";
    // A problem the exercise found in the member: "Cls: declaration (kind) ...".
    const std::string problem = cls + ": " + (method ? line : name) + " (";
    const Json::Array& entries = r_.at("entries").array();
    // Adds a row linking to the module's section. The anchor is the entry's index plus one, the
    // number ModuleSection and ModulesTable use as well.
    auto note = [&](const char* what, size_t i, const std::string& text) {
      out_ += "<tr class=\"fault\"><td><strong>\u2717 " + std::string(what) +
              "</strong> in <a href=\"#module-" + std::to_string(i + 1) + "\">" +
              HtmlEscape(Str(entries[i].at("target"))) + "</a>: " + HtmlEscape(text) +
              "</td></tr>\n";
    };
    // Goes through the entries of all modules, not just the reference's, so one member can collect
    // rows from several of them.
    for (size_t i = 0; i < entries.size(); ++i) {
      for (const Json& f : entries[i].at("faults").array()) {
        const std::string& text = f.string();
        if (text.find(needle) == std::string::npos) continue;
        if (method && text.find(declared) == std::string::npos) continue;
        note("fault", i, text);
      }
      // `rfind` with position 0 tests for a prefix, so a problem that mentions the member further
      // on in its text is not matched.
      for (const Json& p : entries[i].at("problems").array())
        if (p.string().rfind(problem, 0) == 0) note("problem", i, p.string());
    }
  }

  const Json& r_;
  std::string& out_;
  // Number of the last section id given out; it grows across the whole page and is not reset for a
  // new kind.
  int serial_ = 0;
};

// The table of the modules: one row each, its module linked to its section,
// the result styled by the row's status (grey for what was not checked).
void ModulesTable(const Json& r, const CheckMatrix& m, std::string* out) {
  *out += "<h2 id=\"modules\">Modules</h2>\n<table>\n<tr>";
  for (const std::string& c : PackageColumns()) *out += "<th>" + HtmlEscape(c) + "</th>";
  *out += "</tr>\n";
  const Json::Array& entries = r.at("entries").array();
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::vector<std::string> cells = PackageRowCells(entries[i]);
    // Row i of the matrix is taken to be entry i of the report; both must keep the same order and
    // length.
    const CellStatus status = RowStatus(m.rows[i]);
    *out += "<tr>";
    for (size_t c = 0; c < cells.size(); ++c) {
      // Columns 2 to 5 are size, classes, modules and controls in PackageColumns. Moving a column
      // there means changing this range, and also the test for column 1, the module link.
      const bool number = c >= 2 && c <= 5;
      const bool result = c + 1 == cells.size();
      std::string cls = number ? "n" : "";
      // Only the last cell takes a status style, and not when it reads "ok", the word
      // PackageRowCells gives a row without findings.
      if (result && cells[c] != "ok")
        cls = std::string("st st-") + (status == CellStatus::NotApplicable ? "na" : CellStatusName(status));
      *out += std::string("<td") + (cls.empty() ? "" : " class=\"" + cls + "\"") + ">" +
              (c == 1 ? "<a href=\"#module-" + std::to_string(i + 1) + "\">" + HtmlEscape(cells[c]) + "</a>"
                      : HtmlEscape(cells[c])) +
              "</td>";
    }
    *out += "</tr>\n";
  }
  *out += "</table>\n";
}

void PackageSection(const Json& r, std::string* out) {
  *out += "<h2 id=\"package\">The package</h2>\n";
  *out += "<p>Plug-in folder: " + Code(Str(r.at("plugin"))) + "; modules run: " +
          Str(r.at("modulesRun")) + ".</p>\n";
  // Said for an empty layout list, for which the List call below writes nothing, so the reader
  // sees one or the other.
  if (r.at("layout").array().empty()) *out += "<p>Laid out as the package format lays it out.</p>\n";
  List(out, "h2", "Layout problems", Strings(r.at("layout")), "faults");
  List(out, "h2", "Notes", Strings(r.at("notes")));
  List(out, "h2", "Toolbar pictures missing", Strings(r.at("pictures")));
  *out += "<p>Surfaces: ";
  // Three states: null for no comparison, then true or false. Null has to be tested before
  // `boolean()` is asked for.
  if (r.at("surfacesSame").isNull()) *out += "not compared: no module was read.";
  else if (r.at("surfacesSame").boolean()) *out += "the same in every module read.";
  else *out += "differ from " + Code(Str(r.at("reference"))) + "'s.";
  *out += "</p>\n";
}

std::string ChangeText(const Json& c) {
  // A change with a field also shows its values before and after. They are dumped, not passed
  // through Str, so the string "1" keeps its quotes and differs from the number 1.
  return c.at("severity").string() + " " + c.at("change").string() + " " + c.at("where").string() +
         (c.at("field").isString() ? ": " + c.at("field").string() + " " + c.at("before").dump(-1) +
                                         " -> " + c.at("after").dump(-1)
                                   : std::string());
}

void ModuleSection(const Json& e, size_t i, const CheckMatrix::Row& row, std::string* out) {
  *out += "<h2 id=\"module-" + std::to_string(i + 1) + "\">" + HtmlEscape(row.name) + "</h2>\n";
  // Not-applicable rows use the short class "na", while the text beside it still gives the status
  // its full name.
  const CellStatus status = RowStatus(row);
  *out += "<p>Status: <span class=\"st st-" +
          std::string(status == CellStatus::NotApplicable ? "na" : CellStatusName(status)) + "\">" +
          CellStatusName(status) + "</span>; findings: " + HtmlEscape(Series(Strings(e.at("findings")))) +
          ".</p>\n";
  List(out, "h3", "Faults", Strings(e.at("faults")), "faults");
  List(out, "h3", "Problems", Strings(e.at("problems")), "faults");
  // The detail is written for a row without faults; where there are faults, they are all listed
  // above.
  if (e.at("detail").isString() && e.at("faults").array().empty())
    *out += "<p>" + HtmlEscape(e.at("detail").string()) + "</p>\n";
  *out += "<table>\n";
  // These keys serve as the row labels too. A fact whose value is null shows as "-".
  const char* const facts[] = {"folder", "file", "size", "target", "ranAs", "pointerBytes",
                               "classes", "modules", "controls", "reportedVersion", "link"};
  for (const char* k : facts)
    *out += std::string("<tr><th>") + k + "</th><td>" + HtmlEscape(Str(e.at(k))) + "</td></tr>\n";
  *out += "</table>\n";
  std::vector<std::string> diffs;
  for (const Json& c : e.at("differences").array()) diffs.push_back(ChangeText(c));
  List(out, "h3", "Differences from the reference's surface", diffs);
  // The link stands for "same as the reference", so it needs both a class count and an empty list
  // of differences.
  if (!e.at("classes").isNull() && diffs.empty())
    *out += "<p>Its surface: <a href=\"#surface\">the reference's</a>.</p>\n";
}

}  // namespace

std::string PackageHtml(const Json& r) {
  // Computed once and shared by the matrix, the table and the module sections, so one module has
  // the same status in all three.
  const CheckMatrix matrix = PackageCheckMatrix(r);
  std::string out = HtmlHead("Package check: " + r.at("package").string(), kStyle);
  out += "<body>\n<main>\n<h1 id=\"top\">Package check</h1>\n<p>" +
         HtmlEscape(r.at("package").string()) + "</p>\n<h2 id=\"summary\">Checks</h2>\n" +
         MatrixHtml(matrix);
  ModulesTable(r, matrix, &out);
  PackageSection(r, &out);
  const Json::Array& entries = r.at("entries").array();
  for (size_t i = 0; i < entries.size(); ++i) ModuleSection(entries[i], i, matrix.rows[i], &out);
  SurfacePage(r, &out).render();
  out += "<p>Findings: " + HtmlEscape(Series(PackageFindingNames(r))) +
         "</p>\n</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace testhost
