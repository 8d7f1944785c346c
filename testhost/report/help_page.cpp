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
  const char* cls;
  const char* sentence;
};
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

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Code(const std::string& s) { return "<code>" + Escape(s) + "</code>"; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The last path component without "lib" and the extension: "CocoaPanels".
std::string ModuleName(const std::string& path) {
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  if (name.rfind("lib", 0) == 0 && name.size() > 3) name = name.substr(3);
  if (size_t dot = name.find('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "plug-in" : name;
}

// --- What a member answers -------------------------------------------------------

std::string ColorText(uint64_t bits) {
  char buf[16];
  const auto v = static_cast<unsigned>(bits & 0xFFFFFFFF);
  std::snprintf(buf, sizeof buf, v > 0xFFFFFF ? "&c%08X" : "&c%06X", v);
  return buf;
}

std::string ArrayText(const Json::Object& a) {
  const std::string t = a.count("elementType") ? a.at("elementType").dump(-1) : "?";
  const std::string type = t == "3" ? "String" : t == "4" ? "Variant" : "element type " + t;
  const std::string ub = a.count("upperBound") ? a.at("upperBound").dump(-1) : "?";
  if (ub == "-1") return "a new empty " + type + " array";
  return "a new " + type + " array, upper bound " + ub;
}

std::string ValueText(const CallRecord& r) {
  if (r.resultType == "none") return "nothing";
  if (r.value.isNull()) return "nil";
  if (r.value.isObject()) {
    const Json::Object& o = r.value.object();
    const std::string h = o.count("handle") ? o.at("handle").dump(-1) : "";
    if (h == "\"string\"") return o.at("text").dump(-1);
    if (h == "\"array\"") return ArrayText(o);
    if (h == "\"object\"") return "an object of class " + o.at("class").dump(-1);
    return "a pointer that is no host handle";
  }
  if (r.resultType == "Color") return ColorText(r.bits);
  return r.value.dump(-1);
}

std::string RaisedText(const Json& raised) {
  const Json::Object& o = raised.object();
  std::string s = "raises " + (o.at("class").isNull() ? std::string("?") : o.at("class").string());
  if (!o.at("message").isNull()) s += " " + o.at("message").dump(-1);
  return s;
}

// "red, green and blue"
std::string Series(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i)
    s += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + v[i];
  return s;
}

std::string ByrefText(const CallRecord& r, const std::optional<Declaration>& d) {
  std::vector<std::string> names;
  if (d)
    for (const Param& p : d->params)
      if (p.byref) names.push_back(p.name);
  if (names.size() != r.byref.size()) names.clear();
  std::vector<std::string> values;
  for (const Json& v : r.byref) values.push_back(v.isNull() ? "nil" : v.dump(-1));
  bool same = true;
  for (const std::string& v : values) same = same && v == values[0];
  if (same && !names.empty()) return "sets " + Series(names) + " to " + values[0];
  std::vector<std::string> pairs;
  for (size_t i = 0; i < values.size(); ++i)
    pairs.push_back((names.empty() ? "argument " + std::to_string(i + 1) : names[i]) + " to " +
                    values[i]);
  return "sets " + Series(pairs);
}

std::string CallText(const CallRecord& r, const std::optional<Declaration>& d) {
  std::string s = ValueText(r);
  if (!r.byref.empty())
    s = s == "nothing" ? ByrefText(r, d) : s + ", after it " + ByrefText(r, d);
  if (r.raised.isObject()) s += "; " + RaisedText(r.raised);
  return s;
}

Answers::Answers(const std::vector<CallRecord>& calls) {
  for (const CallRecord& c : calls)
    index_.emplace(Key{c.cls, c.call, c.declaration.value_or(c.member)}, &c);
}

std::string Answers::property(const ClassView& c, const PropertyView& p, bool shared) const {
  if (p.getter.id == "direct")
    return "stored and read by the host itself, in the instance data at parameter " +
           std::to_string(p.parameter);
  if (!p.parsedType) return "not called: the type does not parse";
  std::string s;
  if (p.getter.id == "nil") s = "no getter";
  else if (const CallRecord* g = find(c.name, shared ? "sharedGetter" : "getter", p.name))
    s = "reads " + CallText(*g, std::nullopt);
  else s = "getter not called";
  if (p.setter.id == "nil") return s + "; read-only";
  return s + Assignment(find(c.name, shared ? "sharedSetter" : "setter", p.name), shared,
                        p.parsedType);
}

// `call`: the exercise's kind of call, when not the class's own (a module's methods).
std::string Answers::method(const ClassView& c, const MethodView& m, bool shared,
                            const char* call) const {
  if (!m.parsed) return "not called: the declaration does not parse";
  if (m.function.id == "nil") return "no function";
  const CallRecord* r =
      find(c.name, call ? call : shared ? "sharedMethod" : "method", m.declaration);
  if (!r) return "not called";
  std::string s = CallText(*r, m.parsed);
  if (const CallRecord* g = find(c.name, "constructorWithHandle", m.declaration))
    s += g->raised.isObject() ? " on a new object; " + RaisedText(g->raised) +
                                    " on a second construction (the object already holds a "
                                    "native handle)"
                              : "; never raises, not even on a second construction";
  if (m.setter.id == "nil") return s;
  const CallRecord* set = find(c.name, "methodSetter", m.declaration);
  return "reads " + s + Assignment(set, shared, m.parsed->result);
}

// "; assignments are not kept" and the like, for the setter's call record.
std::string Answers::Assignment(const CallRecord* set, bool shared,
                                const std::optional<TypeRef>& type) {
  if (!set) return "; setter not called";
  if (set->raised.isObject()) return "; assigning " + RaisedText(set->raised);
  const std::string kept = set->kept.dump(-1);
  if (kept == "false") return "; assignments are not kept";
  if (kept != "true") return "; assignments are accepted";
  const bool flag = shared && type && KindOf(*type) == TypeKind::Boolean;
  return std::string("; keeps what is assigned") + (flag ? ": a class-wide switch" : "");
}

const CallRecord* Answers::find(const std::string& cls, const std::string& call,
                                const std::string& member) const {
  auto it = index_.find(Key{cls, call, member});
  return it == index_.end() ? nullptr : it->second;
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

std::string AnchorOf(const std::string& name) {
  std::string id = "class-";
  for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return id;
}

Page::Page(const Report& r)
    : r_(r), calls_(r.exercise ? *r.exercise : std::vector<CallRecord>{}), answers_(calls_) {
  for (size_t i = 0; i < r.surface.classes.size(); ++i) {
    std::string id = AnchorOf(r.surface.classes[i].name);
    while (!ids_.insert(id).second) id += "-" + std::to_string(i + 1);
    anchors_.push_back(id);
    if (!anchorByName_.count(r.surface.classes[i].name))
      anchorByName_[r.surface.classes[i].name] = id;
  }
}

// The other registrations' sections, in page order, with their anchors.
void Page::planOthers() {
  auto add = [&](const std::string& kind, const std::string& name) {
    std::string id = "reg-";
    for (char c : kind + "-" + name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    while (!ids_.insert(id).second) id += "-" + std::to_string(others_.size() + 1);
    others_.push_back({{kind, name}, id});
  };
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
  if (!s.globalMethods.empty() || !s.enums.empty() || !s.structures.empty())
    add("global declarations", "methods, enums, structures");
  const std::pair<const char*, size_t> dbs[] = {{"database engine", s.databaseEngines.size()},
                                               {"cursor", s.cursors.size()},
                                               {"table", s.tables.size()}};
  for (const auto& [kind, n] : dbs)
    for (size_t i = 0; i < n; ++i) add(kind, std::to_string(i + 1));
}

// The heading of the next other registration's section, with its anchor.
void Page::otherHeading(const std::string& html) {
  const std::string id = next_ < others_.size() ? others_[next_++].second : "";
  out_ += "<p class=\"top\"><a href=\"#top\">top</a></p>\n<h2" +
          (id.empty() ? "" : " id=\"" + id + "\"") + ">" + html + "</h2>\n";
}

std::string Page::render() {
  planOthers();
  const std::string title = ModuleName(r_.module) + " plug-in";
  out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out_ += "<title>" + Escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n";
  out_ += "<body>\n<main>\n<h1 id=\"top\">" + Escape(title) + "</h1>\n";
  intro();
  index();
  differences();
  problems();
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
  out_ += "<p>The module registers " + Plural(n, "class", "classes") +
          (also.empty() ? "" : " and " + also) + ". The declarations below are exactly the ones it registers, and each answer is "
          "what the member returned when it was called through its declaration";
  out_ += r_.hostVersion ? " in a host of version " + Json(*r_.hostVersion).dump(-1) : "";
  out_ += ".</p>\n";
}

void Page::index() {
  out_ += "<h3>Classes</h3>\n<table>\n<tr><th>Class</th><th>Superclass</th>"
          "<th>What it is for</th></tr>\n";
  for (const ClassView& c : r_.surface.classes)
    out_ += "<tr><td>" + link(c.name) + "</td><td>" + superclass(c) + "</td><td>" +
            Escape(ClassPurpose(c.name)) + "</td></tr>\n";
  out_ += "</table>\n";
  if (!others_.empty()) {
    out_ += "<h3>Other registrations</h3>\n<table>\n<tr><th>Kind</th><th>Name</th></tr>\n";
    for (const auto& [title, id] : others_)
      out_ += "<tr><td>" + Escape(title.first) + "</td><td><a href=\"#" + id + "\">" +
              Code(title.second) + "</a></td></tr>\n";
    out_ += "</table>\n";
  }
  out_ += "<p><a href=\"#differences\">How like members differ</a>";
  if (!r_.surface.problems.empty()) out_ += " · <a href=\"#problems\">Problems</a>";
  out_ += "</p>\n";
}

std::string Page::superclass(const ClassView& c) const {
  if (!c.superclass) return "none";
  if (c.superclassRegistered) return link(*c.superclass);
  return Code(*c.superclass) + " (from another plug-in)";
}

std::vector<Page::Entry> Page::entries() const {
  std::vector<Entry> v;
  const auto& cs = r_.surface.classes;
  for (size_t i = 0; i < cs.size(); ++i) {
    auto props = [&](const std::vector<PropertyView>& ps, bool shared) {
      for (const PropertyView& p : ps)
        v.push_back({i, p.name, p.name + " as " + p.type, answers_.property(cs[i], p, shared)});
    };
    auto methods = [&](const std::vector<MethodView>& ms, bool shared) {
      for (const MethodView& m : ms)
        v.push_back({i, m.parsed ? m.parsed->name : m.declaration, m.declaration,
                     answers_.method(cs[i], m, shared)});
    };
    props(cs[i].properties, false);
    methods(cs[i].methods, false);
    props(cs[i].sharedProperties, true);
    methods(cs[i].sharedMethods, true);
  }
  return v;
}

// Members of one name in several classes that answer differently, with the
// members whose names continue that name ("runModal", "runModalForTypes").
void Page::likeMembers(const std::vector<Entry>& all) {
  std::map<std::string, std::vector<const Entry*>> byName;
  std::vector<std::string> order;
  for (const Entry& e : all) {
    auto& group = byName[Lower(e.name)];
    if (group.empty()) order.push_back(Lower(e.name));
    group.push_back(&e);
  }
  bool any = false;
  for (const std::string& key : order) {
    const auto& group = byName[key];
    std::set<size_t> classes;
    std::set<std::string> answers;
    for (const Entry* e : group) classes.insert(e->cls), answers.insert(e->answer);
    if (classes.size() < 2 || answers.size() < 2) continue;
    if (!any) out_ += "<h3>Members of the same name that answer differently</h3>\n";
    any = true;
    auto kin = [&](const Entry& e) {
      const std::string n = Lower(e.name);
      return n.size() > key.size() && n.rfind(key, 0) == 0 &&
             std::isupper(static_cast<unsigned char>(e.name[key.size()]));
    };
    bool anyKin = false;
    for (const Entry& e : all) anyKin = anyKin || kin(e);
    out_ += "<p>" + Code(group[0]->name) + (anyKin ? " and its kin" : "") + ":</p>\n";
    out_ += "<table>\n<tr><th>Class</th><th>Declaration</th><th>Answers</th></tr>\n";
    for (const Entry& e : all) {
      if (Lower(e.name) != key && !kin(e)) continue;
      out_ += "<tr><td>" + link(r_.surface.classes[e.cls].name) + "</td><td class=\"decl\">" +
              Code(e.declaration) + "</td><td>" + Escape(e.answer) + "</td></tr>\n";
    }
    out_ += "</table>\n";
  }
  if (!any) out_ += "<p>Members of the same name answer alike in every class.</p>\n";
}

// Array results: the ones that answer nil and the ones that answer a new array.
void Page::arrayResults(const std::vector<Entry>& all) {
  std::vector<const Entry*> nil, fresh;
  for (const Entry& e : all) {
    std::string error;
    auto d = ParseDeclaration(e.declaration, &error);
    if (!d || !d->result || !d->result->isArray) continue;
    if (e.answer.rfind("nil", 0) == 0 || e.answer.rfind("reads nil", 0) == 0) nil.push_back(&e);
    else if (e.answer.find("a new ") != std::string::npos) fresh.push_back(&e);
  }
  if (nil.empty() && fresh.empty()) return;
  out_ += "<h3>Array results</h3>\n<table>\n<tr><th>Answers nil</th>"
          "<th>Answers a new array</th></tr>\n<tr><td>";
  for (const Entry* e : nil) out_ += arrayItem(*e);
  out_ += "</td><td>";
  for (const Entry* e : fresh) out_ += arrayItem(*e);
  out_ += "</td></tr>\n</table>\n";
}

std::string Page::arrayItem(const Entry& e) const {
  return link(r_.surface.classes[e.cls].name) + " " + Code(e.declaration) + "<br>\n";
}

void Page::differences() {
  out_ += "<h2 id=\"differences\">How like members differ</h2>\n<div class=\"note\">\n";
  const std::vector<Entry> all = entries();
  likeMembers(all);
  arrayResults(all);
  out_ += "</div>\n";
}

void Page::problems() {
  // After a fault the reference account is no verdict: the objects under way
  // were never destroyed.
  const bool ended = r_.fault && r_.memberFaults.empty();
  const bool unbalanced = !ended && !r_.references.balanced;
  if (r_.surface.problems.empty() && !unbalanced) return;
  out_ += "<h2 id=\"problems\">Problems</h2>\n<div class=\"problems\">\n<ul>\n";
  for (const std::string& p : r_.surface.problems) out_ += "<li>" + Escape(p) + "</li>\n";
  if (unbalanced)
    out_ += "<li>references not balanced: " + Escape(r_.references.report) + "</li>\n";
  out_ += "</ul>\n</div>\n";
}

void Page::section(const ClassView& c, size_t i) {
  out_ += "<p class=\"top\"><a href=\"#top\">top</a></p>\n";
  out_ += "<h2 id=\"" + anchors_[i] + "\">" + Escape(c.name.empty() ? "(no name)" : c.name) +
          "</h2>\n";
  out_ += "<p class=\"sub\">Superclass: " + superclass(c) + "</p>\n";
  out_ += "<p class=\"purpose\">" + Escape(ClassPurpose(c.name)) + "</p>\n";
  if (c.superclassRegistered)
    out_ += "<p>Inherits every member of " + link(*c.superclass) + ".</p>\n";
  out_ += "<p class=\"counts\">" + Plural(c.properties.size(), "property", "properties") +
          " · " + Plural(c.methods.size(), "method", "methods") + " · " +
          Plural(c.events.size(), "event", "events") + " · " +
          Plural(c.constants.size(), "constant", "constants") + " · " +
          Plural(c.sharedProperties.size(), "shared property", "shared properties") + " · " +
          Plural(c.sharedMethods.size(), "shared method", "shared methods") + "</p>\n";
  properties("Properties", c, c.properties, false);
  methods("Methods", c, c.methods, false);
  events(c.events);
  constants(c.constants);
  properties("Shared properties", c, c.sharedProperties, true);
  methods("Shared methods", c, c.sharedMethods, true);
  classExtras(c);
}

void Page::properties(const char* title, const ClassView& c, const std::vector<PropertyView>& v,
                      bool shared) {
  if (v.empty()) return;
  out_ += std::string("<h3>") + title + "</h3>\n<table>\n"
          "<tr><th>Declaration</th><th>What it answers</th></tr>\n";
  for (const PropertyView& p : v) row(PropertyLine(p), answers_.property(c, p, shared));
  out_ += "</table>\n";
}

void Page::methods(const char* title, const ClassView& c, const std::vector<MethodView>& v,
                   bool shared, const char* call) {
  if (v.empty()) return;
  out_ += std::string("<h3>") + title + "</h3>\n<table>\n"
          "<tr><th>Declaration</th><th>What it answers</th></tr>\n";
  for (const MethodView& m : v) row(m.declaration, answers_.method(c, m, shared, call));
  out_ += "</table>\n";
}

void Page::events(const std::vector<EventView>& v) {
  if (v.empty()) return;
  out_ += "<h3>Events</h3>\n<table>\n<tr><th>Declaration</th></tr>\n";
  for (const EventView& e : v) out_ += "<tr><td class=\"decl\">" + Code(e.declaration) + "</td></tr>\n";
  out_ += "</table>\n";
}

void Page::constants(const std::vector<ConstantView>& v) {
  if (v.empty()) return;
  out_ += "<h3>Constants</h3>\n<table>\n<tr><th>Declaration</th><th>Value</th></tr>\n";
  for (const ConstantView& c : v) {
    std::string value = "does not parse";
    if (const auto& k = c.parsed) {
      switch (k->kind) {
        case ConstantKind::Integer: value = std::to_string(k->value); break;
        case ConstantKind::Double: value = Json(k->real).dump(-1); break;
        case ConstantKind::String: value = Json(k->text).dump(-1); break;
        case ConstantKind::Boolean: value = k->value ? "True" : "False"; break;
        case ConstantKind::Color: value = "colour " + Hex(static_cast<uint64_t>(k->value)); break;
      }
    }
    out_ += "<tr><td class=\"decl\">" + Code(c.declaration) + "</td><td>" + Escape(value) +
            "</td></tr>\n";
  }
  out_ += "</table>\n";
}

// A table of declarations alone, one per row.
void Page::declarations(const char* title, const std::vector<std::string>& v) {
  if (v.empty()) return;
  out_ += std::string("<h3>") + title + "</h3>\n<table>\n<tr><th>Declaration</th></tr>\n";
  for (const std::string& d : v) out_ += "<tr><td class=\"decl\">" + Code(d) + "</td></tr>\n";
  out_ += "</table>\n";
}

// "Name as Type", with its group and a control property's choices.
std::string Page::PropertyLine(const PropertyView& p) {
  std::string line = p.name + " as " + p.type;
  if (!p.group.empty()) line += "  [group " + p.group + "]";
  if (!p.enumEntries.empty()) {
    line += "  [choices";
    for (const std::string& c : p.enumEntries) line += " \"" + c + "\"";
    line += "]";
  }
  return line;
}

std::string Page::Joined(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
  return s;
}

std::vector<std::string> Page::EnumLines(const std::vector<EnumView>& v) {
  std::vector<std::string> out;
  for (const EnumView& e : v)
    out.push_back(e.name + " as " + (e.type.empty() ? "Integer" : e.type) + ": " +
                  Joined(e.fields));
  return out;
}

std::vector<std::string> Page::StructureLines(const std::vector<StructureView>& v) {
  std::vector<std::string> out;
  for (const StructureView& st : v) out.push_back(st.name + ": " + Joined(st.fields));
  return out;
}

// What a class has beyond members that are called: handlers of its
// superclass's events, interfaces, delegates, enums and attributes.
void Page::classExtras(const ClassView& c) {
  if (!c.interfaces.empty())
    out_ += "<p>Declares the interfaces " + Escape(Joined(c.interfaces)) + ".</p>\n";
  std::vector<std::string> handlers;
  for (const EventInstanceView& e : c.eventInstances) handlers.push_back(e.name);
  declarations("Handled events of the superclass", handlers);
  declarations("Delegates", DeclarationsOf(c.delegates));
  declarations("Enums", EnumLines(c.enums));
  attributes(c.attributes);
}

void Page::attributes(const std::vector<AttributeView>& v) {
  if (v.empty()) return;
  std::vector<std::string> lines;
  for (const AttributeView& a : v) lines.push_back(a.name + " = \"" + a.value + "\"");
  declarations("Attributes", lines);
}

std::string Page::Qualified(const std::string& scope, const std::string& name) {
  return scope.empty() ? name : scope + "." + name;
}

// Registrations other than classes: declarations only, no answers.
void Page::kindSection(const ClassView& c) {
  otherHeading(Escape(std::string(fakehost::RegistrationKindName(c.kind))) + " " +
               Code(Qualified(c.scope, c.name)));
  properties("Properties", c, c.properties, false);
  methods("Methods", c, c.methods, false);
  events(c.events);
  constants(c.constants);
  properties("Shared properties", c, c.sharedProperties, true);
  methods("Shared methods", c, c.sharedMethods, true);
  classExtras(c);
}

void Page::interfaceSection(const InterfaceView& i) {
  otherHeading("interface " + Code(Qualified(i.scope, i.name)));
  out_ += "<p>Declared by " + (i.declaredBy.empty() ? std::string("no class of this module")
                                                    : Escape(Joined(i.declaredBy))) + ".</p>\n";
  declarations("Methods", DeclarationsOf(i.methods));
  attributes(i.attributes);
}

void Page::moduleSection(const ModuleView& m) {
  otherHeading("module " + Code(Qualified(m.scope, m.name)));
  // A module's members are called without an object, as shared ones are.
  ClassView self;
  self.name = m.name;
  methods("Methods", self, m.methods, true, "moduleMethod");
  properties("Properties", self, m.properties, true);
  constants(m.constants);
  declarations("Structures", StructureLines(m.structures));
  declarations("Enums", EnumLines(m.enums));
  declarations("Delegates", DeclarationsOf(m.delegates));
  attributes(m.attributes);
  for (const InterfaceView& i : m.interfaces) interfaceSection(i);
  for (const ClassView& c : m.classes) kindSection(c);
  for (const ClassView& c : m.controls) kindSection(c);
  for (const ClassView& c : m.mobileControls) kindSection(c);
  for (const ModuleView& sub : m.modules) moduleSection(sub);
}

void Page::otherKinds() {
  const Surface& s = r_.surface;
  for (const InterfaceView& i : s.interfaces) interfaceSection(i);
  for (const ClassView& c : s.extensions) kindSection(c);
  for (const ClassView& c : s.controls) kindSection(c);
  for (const ModuleView& m : s.modules) moduleSection(m);
  if (!s.globalMethods.empty() || !s.enums.empty() || !s.structures.empty()) {
    otherHeading("Global declarations");
    declarations("Methods", DeclarationsOf(s.globalMethods));
    declarations("Enums", EnumLines(s.enums));
    declarations("Structures", StructureLines(s.structures));
  }
  const std::pair<const char*, const std::vector<FunctionRecordView>*> dbs[] = {
      {"database engine", &s.databaseEngines}, {"cursor", &s.cursors}, {"table", &s.tables}};
  for (const auto& [kind, list] : dbs)
    for (size_t i = 0; i < list->size(); ++i) {
      otherHeading(std::string(kind) + " " + std::to_string(i + 1));
      std::vector<std::string> fns;
      for (const NamedFunction& f : (*list)[i].functions) fns.push_back(f.field);
      declarations("Functions given", fns);
    }
}

void Page::row(const std::string& declaration, const std::string& answer) {
  out_ += "<tr><td class=\"decl\">" + Code(declaration) + "</td><td>" + Escape(answer) +
          "</td></tr>\n";
}

void Page::footer() {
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

std::string ClassPurpose(const std::string& className) {
  for (const Purpose& p : kPurposes)
    if (className == p.cls) return p.sentence;
  return "A class that this module registers; plugin-host has no description of it.";
}

std::string ToHtml(const Report& report) { return Page(report).render(); }

}  // namespace testhost
