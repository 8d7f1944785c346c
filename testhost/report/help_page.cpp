/*
 * Builds the help page as one string that each section appends to, from a report and the check
 * matrix. The constructor gives every class an anchor, and render() first plans the anchors of the
 * other registrations, because the index links to sections that are written later. Those sections
 * then take their anchors one by one through a shared cursor, so they must be written in the order
 * planned. A small table of known classes supplies the purpose sentences and decides which
 * introduction the page gets.
 */
#include "report/help_page.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "report/help_page_parts.h"

namespace testhost {
namespace help {

// What the classes of the CocoaPanels module are for: the one thing the
// records cannot tell.
struct Purpose {
  // Compared with the registered name exactly, case included.
  const char* cls;
  // Plain text: the index escapes it, so markup in it would show as typed.
  const char* sentence;
};
// A row here does more than describe its class: through KnownClass and anyKnown, one registered
// class from this table is enough to give the whole page the AppKit introduction.
constexpr Purpose kPurposes[] = {
    {"NSSavePanelQVX",
     "The save panel: the properties that configure it, its modal and sheet forms, its events "
     "about file names, changes and its end, and its two result codes."},
    {"NSOpenPanelQVX",
     "The open panel: choosing one or several files or folders and reading back what was "
     "chosen, as folder items or URL strings; it inherits every member of the save panel."},
    {"NSColorPanelQVX",
     "The color panel: the colour shown (as an NSColorQVX, a Color or four Single components), "
     "its alpha, mode and picker settings, colour lists, the colour of a drag, and events "
     "about the panel's life and focus."},
    {"NSFontPanelQVX",
     "The font panel: the shared panel, the font and attributes shown in it, its accessory "
     "view, its enabled and modal behaviour, its events and its mode masks."},
    {"NSFontManagerQVX",
     "The font manager: the available fonts, families and collections, a font's weight and "
     "traits, converting fonts, and the constants for traits, collection options and "
     "font-change actions."},
    {"NSAlertQVX",
     "The alert: its texts, icon, accessory view and suppression button, its style and "
     "time-out, its modal and sheet forms, its buttons, and the constants for the alert "
     "styles and the button that ended it."},
    {"NSSavePanelObserverQVX",
     "Events about save panels (before a panel is shown, and after, with its result) and the "
     "class-wide switch Enabled."},
};

bool KnownClass(const std::string& name) {
  for (const Purpose& p : kPurposes)
    if (name == p.cls) return true;
  return false;
}

// Escapes its argument, so callers pass raw text; text escaped beforehand would be escaped twice.
std::string Code(const std::string& s) { return "<code>" + HtmlEscape(s) + "</code>"; }

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only 1 takes the singular, so zero reads "0 classes".
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The last path component without "lib" and the extension: "CocoaPanels".
std::string ModuleName(const std::string& path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // string.
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  // "libCocoaPanels.so" becomes "CocoaPanels.so" here and "CocoaPanels" on the next line. A file
  // named just "lib" keeps its name.
  if (name.rfind("lib", 0) == 0 && name.size() > 3) name = name.substr(3);
  // Cuts at the first dot, so "Panels.v2.dll" gives "Panels". A name that starts with a dot is
  // left whole rather than emptied.
  if (size_t dot = name.find('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  // The name is empty when the path is empty or ends in a separator.
  return name.empty() ? "plug-in" : name;
}

// --- The page ----------------------------------------------------------------------

constexpr const char kStyle[] = R"(
body { margin: 0; background: #f6f7f9; color: #1d2430;
  font: 15px/1.5 "Segoe UI", "Helvetica Neue", Arial, sans-serif; }
main { max-width: 1180px; margin: 0 auto; padding: 24px 32px 48px; background: #fff; }
h1 { font-size: 28px; margin: 8px 0 4px; }
h2 { font-size: 22px; margin: 40px 0 4px; padding-top: 12px; border-top: 2px solid #d7dce3; }
h3 { font-size: 16px; margin: 22px 0 6px; color: #33415c; }
p { margin: 6px 0 10px; }
a { color: #1a56b0; text-decoration: none; }
a:hover { text-decoration: underline; }
code { font: 13px/1.4 Consolas, "DejaVu Sans Mono", Menlo, monospace; }
table { border-collapse: collapse; width: 100%; margin: 4px 0 12px; }
th, td { text-align: left; vertical-align: top; padding: 4px 10px;
  border-bottom: 1px solid #e3e7ec; }
th { background: #eef1f5; font-weight: 600; font-size: 13px; color: #33415c; }
tr:nth-child(even) td { background: #fafbfc; }
td.decl { width: 50%; }
td.decl code { white-space: pre-wrap; word-break: break-word; }
.sub { color: #56627a; margin-top: 0; }
.purpose { font-size: 16px; }
.counts { color: #56627a; font-size: 13px; }
.top { font-size: 13px; float: right; margin-top: 44px; }
.note { background: #f3f6fb; border-left: 4px solid #8aa6d6; padding: 8px 14px; }
.problems { background: #fdf1f0; border-left: 4px solid #d9534f; padding: 8px 14px; }
footer { color: #56627a; font-size: 13px; margin-top: 40px; }
)";

// Different names can give the same id: "My.Class" and "My-Class" both become "class-My-Class".
// The caller has to make it unique. The prefix keeps class ids apart from the page's fixed ones,
// such as "top".
std::string AnchorOf(const std::string& name) {
  std::string id = "class-";
  for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return id;
}

// Keeps references to the report and the matrix, so both must outlive the page. The calls are
// copied into calls_, empty when there was no exercise, and answers_ is built from that copy;
// calls_ must stay declared before answers_, since members are initialised in order of
// declaration.
Page::Page(const Report& r, const CheckMatrix& checks)
    : r_(r),
      checks_(checks),
      calls_(r.exercise ? *r.exercise : std::vector<CallRecord>{}),
      answers_(calls_) {
  for (const FaultReport& f : r.memberFaults) faults_.push_back(&f);
  // The fault of the run is used only when there are no member faults, so it is not listed beside
  // them.
  if (faults_.empty() && r.fault) faults_.push_back(&*r.fault);
  for (size_t i = 0; i < r.surface.classes.size(); ++i) {
    // ids_ already holds the page's fixed ids. If "class-Foo" is taken, the class at index 1 gets
    // "class-Foo-2"; the suffix is added again until the id is new.
    std::string id = AnchorOf(r.surface.classes[i].name);
    while (!ids_.insert(id).second) id += "-" + std::to_string(i + 1);
    // anchors_ has one id per class, by index, duplicates included, while anchorByName_ keeps the
    // first class of a name, which is where links by name lead.
    anchors_.push_back(id);
    if (!anchorByName_.count(r.surface.classes[i].name))
      anchorByName_[r.surface.classes[i].name] = id;
  }
}

// The other registrations' sections, in page order, with their anchors.
void Page::planOthers() {
  // Records kind, name and a unique id for one section: kind "class extension" and name "Foo" give
  // "reg-class-extension-Foo". A repeated id gets the section's position in others_ as its suffix.
  auto add = [&](const std::string& kind, const std::string& name) {
    std::string id = "reg-";
    for (char c : kind + "-" + name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    while (!ids_.insert(id).second) id += "-" + std::to_string(others_.size() + 1);
    others_.push_back({{kind, name}, id});
  };
  // A std::function because the lambda calls itself. A module comes before its contents, and its
  // submodules follow, each with its own contents, before the next module.
  std::function<void(const ModuleView&)> module = [&](const ModuleView& m) {
    add("module", Qualified(m.scope, m.name));
    for (const InterfaceView& i : m.interfaces) add("interface", Qualified(i.scope, i.name));
    for (const ClassView& c : m.classes) add(fakehost::RegistrationKindName(c.kind), Qualified(c.scope, c.name));
    for (const ClassView& c : m.controls) add(fakehost::RegistrationKindName(c.kind), Qualified(c.scope, c.name));
    for (const ClassView& c : m.mobileControls) add(fakehost::RegistrationKindName(c.kind), Qualified(c.scope, c.name));
    for (const ModuleView& sub : m.modules) module(sub);
  };
  const Surface& s = r_.surface;
  for (const InterfaceView& i : s.interfaces) add("interface", i.name);
  for (const ClassView& c : s.extensions) add("class extension", c.name);
  for (const ClassView& c : s.controls) add(fakehost::RegistrationKindName(c.kind), c.name);
  for (const ModuleView& m : s.modules) module(m);
  // Global methods, enums and structures share one section, planned if at least one of them
  // exists.
  if (!s.globalMethods.empty() || !s.enums.empty() || !s.structures.empty())
    add("global declarations", "methods, enums, structures");
  // These are planned by count alone and numbered from 1, so the second cursor gets the id
  // "reg-cursor-2".
  const std::pair<const char*, size_t> dbs[] = {{"database engine", s.databaseEngines.size()},
                                               {"cursor", s.cursors.size()},
                                               {"table", s.tables.size()}};
  for (const auto& [kind, n] : dbs)
    for (size_t i = 0; i < n; ++i) add(kind, std::to_string(i + 1));
}

// The heading of the next other registration's section, with its anchor.
void Page::otherHeading(const std::string& html) {
  // Each call uses up one planned anchor, so a section added, dropped or moved in planOthers needs
  // the same change where the sections are written; otherwise the index links lead to the wrong
  // headings. Once the plan is used up, a heading gets no id.
  const std::string id = next_ < others_.size() ? others_[next_++].second : "";
  out_ += "<p class=\"top\"><a href=\"#top\">top</a></p>\n<h2" +
          (id.empty() ? "" : " id=\"" + id + "\"") + ">" + html + "</h2>\n";
}

// Meant for one call per page: it appends to out_ and adds to others_, neither of which is cleared
// first.
std::string Page::render() {
  // Has to come before index(), which lists others_, and before otherKinds(), whose headings need
  // the anchors.
  planOthers();
  const std::string title = ModuleName(r_.module) + " plug-in";
  out_ += HtmlHead(title, kStyle);
  out_ += "<body>\n<main>\n<h1 id=\"top\">" + HtmlEscape(title) + "</h1>\n";
  intro();
  if (!checks_.columns.empty()) out_ += "<h3>Checks</h3>\n" + MatrixHtml(checks_);
  index();
  problems();
  differences();
  for (size_t i = 0; i < r_.surface.classes.size(); ++i) section(r_.surface.classes[i], i);
  otherKinds();
  footer();
  out_ += "</main>\n</body>\n</html>\n";
  return out_;
}

bool Page::anyKnown() const {
  for (const ClassView& c : r_.surface.classes)
    if (KnownClass(c.name)) return true;
  return false;
}

// A class without a section on this page gets its name as plain code, so no link points nowhere.
std::string Page::link(const std::string& cls) const {
  auto it = anchorByName_.find(cls);
  return it == anchorByName_.end() ? Code(cls)
                                   : "<a href=\"#" + it->second + "\">" + Code(cls) + "</a>";
}

void Page::intro() {
  const size_t n = r_.surface.classes.size();
  if (anyKnown()) {
    out_ += "<p class=\"purpose\">This plug-in gives Xojo code the classes of the macOS "
            "AppKit panels and alerts, so that cross-platform code that uses them builds and "
            "runs unchanged on Windows and Linux.</p>\n"
            "<p>On Windows (and Linux) nothing native stands behind these classes. Every "
            "member is there with its exact declaration and answers a neutral value of its "
            "type; nothing that is assigned is kept unless the table says so, and no event "
            "is ever raised. <code>NSPanelQVX</code> and the member types such as "
            "<code>NSViewQVX</code> and <code>NSFontQVX</code> come from sibling plug-ins "
            "of the same family.</p>\n";
  } else {
    out_ += "<p class=\"purpose\">The classes that this plug-in module registers, with "
            "every member as declared.</p>\n";
  }
  const std::string also = otherCounts();
  out_ += "<p>The module registers " + Plural(n, "class", "classes") +
          (also.empty() ? "" : " and " + also) +
          ". The declarations below are exactly the ones it registers, and each answer is "
          "what the member returned when it was called through its declaration";
  // The parentheses of the sentence are not needed here: without a host version nothing is added,
  // and the full stop follows directly.
  out_ += r_.hostVersion ? " in a host of version " + Json(*r_.hostVersion).dump(-1) : "";
  out_ += ".</p>\n";
}

// "2 modules, 1 interface": the other kinds of registration the module made.
std::string Page::otherCounts() const {
  // Counts the surface's own lists and does not go down into modules, as planOthers does. Kinds
  // with a count of zero are left out, and the result is empty when all are zero, which intro()
  // checks before it writes "and".
  const Surface& s = r_.surface;
  const std::pair<size_t, std::pair<const char*, const char*>> others[] = {
      {s.extensions.size(), {"class extension", "class extensions"}},
      {s.controls.size(), {"control", "controls"}},
      {s.modules.size(), {"module", "modules"}},
      {s.interfaces.size(), {"interface", "interfaces"}},
      {s.globalMethods.size(), {"global method", "global methods"}},
      {s.enums.size(), {"enum", "enums"}},
      {s.structures.size(), {"structure", "structures"}},
      {s.databaseEngines.size(), {"database engine", "database engines"}},
      {s.cursors.size(), {"cursor", "cursors"}},
      {s.tables.size(), {"table", "tables"}}};
  std::string also;
  for (const auto& [count, names] : others)
    if (count) also += (also.empty() ? "" : ", ") + Plural(count, names.first, names.second);
  return also;
}

void Page::index() {
  out_ += "<h3>Classes</h3>\n<table>\n<tr><th>Class</th><th>Superclass</th>"
          "<th>What it is for</th></tr>\n";
  for (const ClassView& c : r_.surface.classes)
    out_ += "<tr><td>" + link(c.name) + "</td><td>" + superclass(c) + "</td><td>" +
            HtmlEscape(ClassPurpose(c.name)) + "</td></tr>\n";
  out_ += "</table>\n";
  // Filled by planOthers, so the ids linked here are the ones the later headings take.
  if (!others_.empty()) {
    out_ += "<h3>Other registrations</h3>\n<table>\n<tr><th>Kind</th><th>Name</th></tr>\n";
    for (const auto& [title, id] : others_)
      out_ += "<tr><td>" + HtmlEscape(title.first) + "</td><td><a href=\"#" + id + "\">" +
              Code(title.second) + "</a></td></tr>\n";
    out_ += "</table>\n";
  }
  out_ += "<p><a href=\"#differences\">How like members differ</a>";
  if (!r_.surface.problems.empty()) out_ += " · <a href=\"#problems\">Problems</a>";
  out_ += "</p>\n";
}

// Returns finished HTML, which the index inserts without escaping it again.
std::string Page::superclass(const ClassView& c) const {
  if (!c.superclass) return "none";
  if (c.superclassRegistered) return link(*c.superclass);
  return Code(*c.superclass) + " (from another plug-in)";
}

// Takes both texts raw and escapes them itself; the answer is set as ordinary text, not as code.
void Page::row(const std::string& declaration, const std::string& answer) {
  out_ += "<tr><td class=\"decl\">" + Code(declaration) + "</td><td>" + HtmlEscape(answer) +
          "</td></tr>\n";
}

void Page::footer() {
  // Keeps "lib" and the extension, unlike the title, so that the footer names the actual file.
  std::string module = r_.module.substr(r_.module.find_last_of("/\\") + 1);
  out_ += "<footer>Generated by plugin-host from " + Code(module);
  if (r_.hostVersion) out_ += " at host version " + Json(*r_.hostVersion).dump(-1);
  if (r_.reportedVersion)
    out_ += " (record version " + std::to_string(*r_.reportedVersion) + ")";
  out_ += ".</footer>\n";
}

}  // namespace help

using help::kPurposes;
using help::Page;
using help::Purpose;

// Falls back to a neutral sentence, so the purpose column of the index is not left blank for an
// unlisted class.
std::string ClassPurpose(const std::string& className) {
  for (const Purpose& p : kPurposes)
    if (className == p.cls) return p.sentence;
  return "A class that this module registers; plugin-host has no description of it.";
}

std::string ToHtml(const Report& report, const CheckMatrix& checks) {
  // The temporary Page lives until the end of this statement, and render() returns a copy of its
  // text, so the result does not depend on the page or the report.
  return Page(report, checks).render();
}

}  // namespace testhost
