// The sections of the page: problems, one per class, and one per other
// registration (interfaces, class extensions, controls, modules, global
// declarations, database records).
#include "report/help_page_parts.h"

namespace testhost::help {

// Writes the sections of a report page as HTML by appending to out_, so the order of the calls is
// the order on the page. section, kindSection and moduleSection hand their member lists to the
// table builders, which write a row for each property or method and then call faultRows to put its
// faults and problems directly below. classFaults lists those of a class that belong to no such
// row. The report r_ and the lists faults_ and anchors_ are only read here, so they must be filled
// before these methods run. A table builder given an empty list writes nothing, not even its
// heading.
void Page::problems() {
  // After a fault the reference account is no verdict: the objects under way
  // were never destroyed.
  const bool ended = r_.fault && r_.memberFaults.empty();
  // An empty memberFaults beside a fault means that the run stopped there. With entries in it the
  // exercise went on, so an unbalanced account is still reported.
  const bool unbalanced = !ended && !r_.references.balanced;
  if (r_.surface.problems.empty() && !unbalanced) return;
  out_ += "<h2 id=\"problems\">Problems</h2>\n<div class=\"problems\">\n<ul>\n";
  for (const std::string& p : r_.surface.problems) out_ += "<li>" + HtmlEscape(p) + "</li>\n";
  if (unbalanced)
    out_ += "<li>references not balanced: " + HtmlEscape(r_.references.report) + "</li>\n";
  out_ += "</ul>\n</div>\n";
}

// A problem the exercise found in a member: "Cls: declaration (kind) ...".
bool NamesMember(const std::string& problem, const std::string& cls, const std::string& member) {
  // rfind with position 0 can match only at the start, which makes this a prefix test. The " ("
  // ends the name: for class A and member Poke, "A: Poke (method)" matches and "A: PokeAll
  // (method)" does not.
  return problem.rfind(cls + ": " + member + " (", 0) == 0;
}

void Page::faultRows(const std::string& cls, const std::string& member, size_t columns) {
  auto note = [&](const char* what, const std::string& line) {
    // columns must equal the number of columns of the table being written, so that the one cell
    // spans the row. Both callers write two headings and pass 2.
    out_ += "<tr class=\"fault\"><td colspan=\"" + std::to_string(columns) + "\"><strong>\u2717 " +
            what + "</strong>: " + HtmlEscape(line) + "</td></tr>\n";
  };
  for (const FaultReport* f : faults_) {
    const Where& w = f->where;
    // A fault is compared by its declaration when it has one, by its bare name otherwise.
    // Constructor and destructor calls are left to classFaults.
    if (w.phase == Phase::Member && w.cls == cls && w.declaration.value_or(w.member) == member &&
        w.call != CallKind::Constructor && w.call != CallKind::Destructor)
      note("fault", FaultLine(*f));
  }
  for (const std::string& p : r_.surface.problems)
    if (NamesMember(p, cls, member)) note("problem", p);
}

// Faults in the class's own constructor or destructor, and its problems that
// name none of its members.
void Page::classFaults(const ClassView& c) {
  std::string items;
  for (const FaultReport* f : faults_) {
    const Where& w = f->where;
    // Takes just the call kinds that faultRows leaves out, so no fault is written both here and
    // under a member.
    if (w.phase == Phase::Member && w.cls == c.name &&
        (w.call == CallKind::Constructor || w.call == CallKind::Destructor))
      items += "<li>\u2717 fault: " + HtmlEscape(FaultLine(*f)) + "</li>\n";
  }
  // These must be the same texts that properties and methods pass to faultRows: names for
  // properties, declarations for methods. If the two drift apart, a problem shows twice or not at
  // all. Events and constants are not collected because their tables get no fault rows, so a
  // problem naming one of them stays in the class's list.
  std::vector<std::string> members;
  for (const auto* v : {&c.properties, &c.sharedProperties})
    for (const PropertyView& p : *v) members.push_back(p.name);
  for (const auto* v : {&c.methods, &c.sharedMethods})
    for (const MethodView& m : *v) members.push_back(m.declaration);
  for (const std::string& p : r_.surface.problems) {
    // The colon is part of the prefix, so class Foo does not take a problem that starts with
    // "FooBar: ".
    if (p.rfind(c.name + ": ", 0) != 0) continue;
    bool ofMember = false;
    for (const std::string& m : members) ofMember = ofMember || NamesMember(p, c.name, m);
    if (!ofMember) items += "<li>\u2717 problem: " + HtmlEscape(p) + "</li>\n";
  }
  if (!items.empty())
    out_ += "<div class=\"faults\">\n<ul>\n" + items + "</ul>\n</div>\n";
}

void Page::section(const ClassView& c, size_t i) {
  out_ += "<p class=\"top\"><a href=\"#top\">top</a></p>\n";
  // i must be this class's index in anchors_, which is read without a range check. The anchor goes
  // into the attribute unescaped, so it has to be plain already.
  out_ += "<h2 id=\"" + anchors_[i] + "\">" + HtmlEscape(c.name.empty() ? "(no name)" : c.name) +
          "</h2>\n";
  out_ += "<p class=\"sub\">Superclass: " + superclass(c) + "</p>\n";
  out_ += "<p class=\"purpose\">" + HtmlEscape(ClassPurpose(c.name)) + "</p>\n";
  // superclass is dereferenced here, so superclassRegistered may be true only when superclass is
  // set.
  if (c.superclassRegistered)
    out_ += "<p>Inherits every member of " + link(*c.superclass) + ".</p>\n";
  out_ += "<p class=\"counts\">" + Plural(c.properties.size(), "property", "properties") +
          " · " + Plural(c.methods.size(), "method", "methods") + " · " +
          Plural(c.events.size(), "event", "events") + " · " +
          Plural(c.constants.size(), "constant", "constants") + " · " +
          Plural(c.sharedProperties.size(), "shared property", "shared properties") + " · " +
          Plural(c.sharedMethods.size(), "shared method", "shared methods") + "</p>\n";
  classFaults(c);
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
  for (const PropertyView& p : v) {
    row(PropertyLine(p), answers_.property(c, p, shared));
    // Has to follow the member's own row at once, since position alone ties a fault row to its
    // member in the table.
    faultRows(c.name, p.name, 2);
  }
  out_ += "</table>\n";
}

// shared and call only pass through to answers_. moduleSection names ModuleMethod; the sections
// for classes leave call out.
void Page::methods(const char* title, const ClassView& c, const std::vector<MethodView>& v,
                   bool shared, CallKind call) {
  if (v.empty()) return;
  out_ += std::string("<h3>") + title + "</h3>\n<table>\n"
          "<tr><th>Declaration</th><th>What it answers</th></tr>\n";
  for (const MethodView& m : v) {
    row(m.declaration, answers_.method(c, m, shared, call));
    // The whole declaration is passed, not the name, so that overloads sharing a name can be told
    // apart.
    faultRows(c.name, m.declaration, 2);
  }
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
    // Kept when parsed is empty, so a constant that cannot be read still gets its row.
    std::string value = "does not parse";
    if (const auto& k = c.parsed) {
      switch (k->kind) {
        case ConstantKind::Integer: value = std::to_string(k->value); break;
        // std::to_string would write a fixed six decimals and turn 0.0000001 into 0.000000.
        case ConstantKind::Double: value = Json(k->real).dump(-1); break;
        case ConstantKind::String: value = Json(k->text).dump(-1); break;
        case ConstantKind::Boolean: value = k->value ? "True" : "False"; break;
        case ConstantKind::Color: value = "colour " + Hex(static_cast<uint64_t>(k->value)); break;
      }
    }
    // Escaping comes last and covers each kind, so a string constant holding "<b>" shows as text.
    out_ += "<tr><td class=\"decl\">" + Code(c.declaration) + "</td><td>" + HtmlEscape(value) +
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
  // For example: Mode as Integer  [group Behavior]  [choices "Fast" "Slow"]. The text is not
  // escaped here.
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
  // The separator goes before each entry but the first: a and b give "a, b", and an empty list
  // gives an empty string.
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
  return s;
}

// An enum without a type is shown as Integer, as in "Size as Integer: Small, Large".
std::vector<std::string> Page::EnumLines(const std::vector<EnumView>& v) {
  std::vector<std::string> out;
  for (const EnumView& e : v)
    out.push_back(e.name + " as " + (e.type.empty() ? "Integer" : e.type) + ": " +
                  Joined(e.fields));
  return out;
}

// A structure Point with fields x and y gives "Point: x, y".
std::vector<std::string> Page::StructureLines(const std::vector<StructureView>& v) {
  std::vector<std::string> out;
  for (const StructureView& st : v) out.push_back(st.name + ": " + Joined(st.fields));
  return out;
}

// What a class has beyond members that are called: handlers of its
// superclass's events, interfaces, delegates, enums and attributes.
void Page::classExtras(const ClassView& c) {
  // Tested here because this is a sentence of its own; the tables below drop out by themselves
  // when their lists are empty.
  if (!c.interfaces.empty())
    out_ += "<p>Declares the interfaces " + HtmlEscape(Joined(c.interfaces)) + ".</p>\n";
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
  // Scope Outer and name Inner give "Outer.Inner"; without a scope no dot is written.
  return scope.empty() ? name : scope + "." + name;
}

// Registrations other than classes: declarations only, no answers.
void Page::kindSection(const ClassView& c) {
  // The heading is passed as markup, so the kind's name is escaped first. What follows uses the
  // same builders as section, in the same order, without the superclass, purpose and counts.
  otherHeading(HtmlEscape(std::string(fakehost::RegistrationKindName(c.kind))) + " " +
               Code(Qualified(c.scope, c.name)));
  classFaults(c);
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
                                                    : HtmlEscape(Joined(i.declaredBy))) + ".</p>\n";
  declarations("Methods", DeclarationsOf(i.methods));
  attributes(i.attributes);
}

void Page::moduleSection(const ModuleView& m) {
  otherHeading("module " + Code(Qualified(m.scope, m.name)));
  // A module's members are called without an object, as shared ones are.
  ClassView self;
  // Only the name is set, and without the scope: the table builders need a ClassView for answers_
  // and compare this name with the class named in faults and problems.
  self.name = m.name;
  methods("Methods", self, m.methods, true, CallKind::ModuleMethod);
  properties("Properties", self, m.properties, true);
  constants(m.constants);
  declarations("Structures", StructureLines(m.structures));
  declarations("Enums", EnumLines(m.enums));
  declarations("Delegates", DeclarationsOf(m.delegates));
  attributes(m.attributes);
  // Everything nested gets a section of its own after the module's tables. The page stays flat,
  // and the qualified names in the headings show where each belongs.
  for (const InterfaceView& i : m.interfaces) interfaceSection(i);
  for (const ClassView& c : m.classes) kindSection(c);
  for (const ClassView& c : m.controls) kindSection(c);
  for (const ClassView& c : m.mobileControls) kindSection(c);
  // Recurses depth first and ends at a module that has no modules inside.
  for (const ModuleView& sub : m.modules) moduleSection(sub);
}

void Page::otherKinds() {
  const Surface& s = r_.surface;
  for (const InterfaceView& i : s.interfaces) interfaceSection(i);
  for (const ClassView& c : s.extensions) kindSection(c);
  for (const ClassView& c : s.controls) kindSection(c);
  for (const ModuleView& m : s.modules) moduleSection(m);
  // The heading is written outside the tables, so without this test it would stand alone when all
  // three lists are empty.
  if (!s.globalMethods.empty() || !s.enums.empty() || !s.structures.empty()) {
    otherHeading("Global declarations");
    declarations("Methods", DeclarationsOf(s.globalMethods));
    declarations("Enums", EnumLines(s.enums));
    declarations("Structures", StructureLines(s.structures));
  }
  // Holds pointers, so the lists are not copied; they point into r_.surface, which outlives the
  // loop.
  const std::pair<const char*, const std::vector<FunctionRecordView>*> dbs[] = {
      {"database engine", &s.databaseEngines}, {"cursor", &s.cursors}, {"table", &s.tables}};
  for (const auto& [kind, list] : dbs)
    for (size_t i = 0; i < list->size(); ++i) {
      // Records are numbered from 1 within their kind: two cursors become "cursor 1" and "cursor
      // 2". The heading stays even when a record gives no functions.
      otherHeading(std::string(kind) + " " + std::to_string(i + 1));
      std::vector<std::string> fns;
      for (const NamedFunction& f : (*list)[i].functions) fns.push_back(f.field);
      declarations("Functions given", fns);
    }
}

}  // namespace testhost::help
