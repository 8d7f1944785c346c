// The report as aligned text for a terminal.
#include <algorithm>

#include "report/report.h"

#include "invoke/invoke.h"

namespace testhost {

namespace {

// Rows of cells printed in columns as wide as their widest cell; the last
// cell of a row is not padded and widens no column, so a shorter row can
// carry a long note under the columns of the rows above it.
class Table {
 public:
  explicit Table(std::string indent) : indent_(std::move(indent)) {}
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  bool empty() const { return rows_.empty(); }
  void print(std::string* out) const {
    std::vector<size_t> width;
    for (const auto& r : rows_)
      for (size_t i = 0; i + 1 < r.size(); ++i) {
        if (width.size() <= i) width.push_back(0);
        width[i] = std::max(width[i], r[i].size());
      }
    for (const auto& r : rows_) {
      std::string line = indent_;
      for (size_t i = 0; i < r.size(); ++i) {
        line += r[i];
        if (i + 1 < r.size()) line.append(width[i] - r[i].size() + 2, ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      *out += line + "\n";
    }
  }

 private:
  std::string indent_;
  std::vector<std::vector<std::string>> rows_;
};

const char* YesNo(bool b) { return b ? "yes" : "no"; }

std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
  return s;
}

std::string AttributesText(const std::vector<AttributeView>& v) {
  std::vector<std::string> parts;
  for (const AttributeView& a : v) parts.push_back(a.name + "=" + Json(a.value).dump(-1));
  return Join(parts, ", ");
}

// Attributes on a row of their own below their member's row, in its last column.
void AttributeRow(Table* t, size_t columns, const std::vector<AttributeView>& v) {
  if (v.empty()) return;
  std::vector<std::string> cells(columns - 1);
  cells.push_back("attributes " + AttributesText(v));
  t->row(std::move(cells));
}

void PropertiesText(const char* title, const std::vector<PropertyView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"name", "type", "group", "flags", "getter", "setter", "param", "editor", "choices"});
  for (const PropertyView& p : v) {
    std::vector<std::string> choices;
    for (const std::string& c : p.enumEntries) choices.push_back(Json(c).dump(-1));
    t.row({p.name, p.type, p.group.empty() ? "-" : p.group, Hex(p.flags), p.getter.text(),
           p.setter.text(), std::to_string(p.parameter), p.editor.text(),
           choices.empty() ? "-" : Join(choices, ", ")});
    AttributeRow(&t, 9, p.attributes);
  }
  t.print(out);
}

void MethodsText(const char* title, const std::vector<MethodView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"flags", "function", "setter", "declaration"});
  for (const MethodView& m : v) {
    t.row({Hex(m.flags), m.function.text(), m.setter.text(), m.declaration});
    AttributeRow(&t, 4, m.attributes);
  }
  t.print(out);
}

void EventsText(const std::vector<EventView>& v, std::string* out) {
  if (v.empty()) return;
  *out += "  events\n";
  Table t("    ");
  t.row({"forSystemUse", "declaration"});
  for (const EventView& e : v) {
    t.row({std::to_string(e.forSystemUse), e.declaration});
    AttributeRow(&t, 2, e.attributes);
  }
  t.print(out);
}

void EventInstancesText(const std::vector<EventInstanceView>& v, std::string* out) {
  if (v.empty()) return;
  *out += "  event instances\n";
  Table t("    ");
  t.row({"event", "handler"});
  for (const EventInstanceView& e : v) t.row({e.name, e.implementation.text()});
  t.print(out);
}

void ConstantsText(const std::vector<ConstantView>& v, std::string* out) {
  if (v.empty()) return;
  *out += "  constants\n";
  Table t("    ");
  t.row({"flags", "kind", "declaration"});
  for (const ConstantView& c : v) {
    t.row({Hex(c.flags), c.parsed ? ConstantKindName(c.parsed->kind) : "?", c.declaration});
    AttributeRow(&t, 3, c.attributes);
  }
  t.print(out);
}

void DelegatesText(const std::vector<DelegateView>& v, std::string* out) {
  if (v.empty()) return;
  *out += "  delegates\n";
  Table t("    ");
  t.row({"flags", "declaration"});
  for (const DelegateView& d : v) {
    t.row({Hex(d.flags), d.declaration});
    AttributeRow(&t, 2, d.attributes);
  }
  t.print(out);
}

void EnumsText(const char* title, const std::vector<EnumView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"name", "type", "flags", "fields"});
  for (const EnumView& e : v) {
    t.row({e.name, e.type.empty() ? "Integer" : e.type, Hex(e.flags), Join(e.fields, ", ")});
    AttributeRow(&t, 4, e.attributes);
  }
  t.print(out);
}

void StructuresText(const char* title, const std::vector<StructureView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"name", "flags", "fields"});
  for (const StructureView& s : v) {
    t.row({s.name, Hex(s.flags), Join(s.fields, ", ")});
    AttributeRow(&t, 3, s.attributes);
  }
  t.print(out);
}

std::string Qualified(const std::string& scope, const std::string& name) {
  return scope.empty() ? name : scope + "." + name;
}

bool IsControl(fakehost::RegistrationKind k) {
  return k == fakehost::RegistrationKind::DesktopControl ||
         k == fakehost::RegistrationKind::MobileControl;
}

void ClassText(const ClassView& c, std::string* out) {
  *out += "\n" + std::string(fakehost::RegistrationKindName(c.kind)) + " " +
          Qualified(c.scope, c.name);
  if (c.superclass)
    *out += " : " + *c.superclass +
            (c.superclassRegistered ? "" : "  (not registered by this module)");
  *out += "\n";
  Table t("  ");
  t.row({"record version", std::to_string(c.recordVersion), "length",
         std::to_string(c.recordLength), "data size", std::to_string(c.dataSize)});
  t.row({"flags", Hex(c.flags), "forSystemUse", std::to_string(c.forSystemUse)});
  if (IsControl(c.kind))
    t.row({"default size", std::to_string(c.defaultWidth) + " x " + std::to_string(c.defaultHeight),
           "toolbar pictures",
           std::to_string(c.toolbarPicture) + ", " + std::to_string(c.toolbarDownPicture)});
  t.row({"constructor", c.constructor.text(), "destructor", c.destructor.text()});
  t.row({"properties", std::to_string(c.properties.size()), "methods",
         std::to_string(c.methods.size()), "events", std::to_string(c.events.size())});
  t.row({"constants", std::to_string(c.constants.size()), "shared props",
         std::to_string(c.sharedProperties.size()), "shared methods",
         std::to_string(c.sharedMethods.size())});
  t.row({"event instances", std::to_string(c.eventInstances.size()), "delegates",
         std::to_string(c.delegates.size()), "enums", std::to_string(c.enums.size())});
  t.row({"interfaces", c.interfaces.empty() ? "none" : Join(c.interfaces, ", ")});
  t.row({"attributes", c.attributes.empty() ? "none" : AttributesText(c.attributes)});
  t.print(out);
  if (IsControl(c.kind)) {
    if (!c.hasBehaviour) {
      *out += "  behaviour  nil\n";
    } else {
      *out += "  behaviour\n";
      Table b("    ");
      for (const NamedFunction& f : c.behaviour) b.row({f.field, f.fn.text()});
      if (c.behaviour.empty()) b.row({"every function nil"});
      b.print(out);
    }
  }
  PropertiesText("properties", c.properties, out);
  MethodsText("methods", c.methods, out);
  EventsText(c.events, out);
  EventInstancesText(c.eventInstances, out);
  ConstantsText(c.constants, out);
  PropertiesText("shared properties", c.sharedProperties, out);
  MethodsText("shared methods", c.sharedMethods, out);
  DelegatesText(c.delegates, out);
  EnumsText("enums", c.enums, out);
}

void InterfaceText(const InterfaceView& i, std::string* out) {
  *out += "\ninterface " + Qualified(i.scope, i.name) + "\n";
  Table t("  ");
  t.row({"record version", std::to_string(i.recordVersion), "methods",
         std::to_string(i.methods.size())});
  t.row({"declared by", i.declaredBy.empty() ? "none" : Join(i.declaredBy, ", ")});
  t.row({"attributes", i.attributes.empty() ? "none" : AttributesText(i.attributes)});
  t.print(out);
  MethodsText("methods", i.methods, out);
}

void ModuleText(const ModuleView& m, std::string* out) {
  *out += "\nmodule " + Qualified(m.scope, m.name) + "\n";
  Table t("  ");
  t.row({"record version", std::to_string(m.recordVersion), "length",
         std::to_string(m.recordLength), "flags", Hex(m.flags)});
  t.row({"methods", std::to_string(m.methods.size()), "properties",
         std::to_string(m.properties.size()), "constants", std::to_string(m.constants.size())});
  t.row({"structures", std::to_string(m.structures.size()), "enums",
         std::to_string(m.enums.size()), "delegates", std::to_string(m.delegates.size())});
  t.row({"classes", std::to_string(m.classes.size()), "interfaces",
         std::to_string(m.interfaces.size()), "modules", std::to_string(m.modules.size())});
  t.row({"controls", std::to_string(m.controls.size()), "mobile controls",
         std::to_string(m.mobileControls.size())});
  t.row({"attributes", m.attributes.empty() ? "none" : AttributesText(m.attributes)});
  t.print(out);
  MethodsText("methods", m.methods, out);
  PropertiesText("properties", m.properties, out);
  ConstantsText(m.constants, out);
  StructuresText("structures", m.structures, out);
  EnumsText("enums", m.enums, out);
  DelegatesText(m.delegates, out);
  for (const InterfaceView& i : m.interfaces) InterfaceText(i, out);
  for (const ClassView& c : m.classes) ClassText(c, out);
  for (const ClassView& c : m.controls) ClassText(c, out);
  for (const ClassView& c : m.mobileControls) ClassText(c, out);
  for (const ModuleView& sub : m.modules) ModuleText(sub, out);
}

void FunctionRecordText(const FunctionRecordView& f, size_t index, std::string* out) {
  *out += "\n" + std::string(fakehost::RegistrationKindName(f.kind)) + " #" +
          std::to_string(index + 1) + "\n";
  Table t("  ");
  std::vector<std::string> head = {"record version", std::to_string(f.recordVersion),
                                   "forSystemUse", std::to_string(f.forSystemUse)};
  if (f.kind == fakehost::RegistrationKind::DatabaseEngine) {
    head.push_back("flags");
    head.push_back(Hex(f.flags));
  }
  t.row(head);
  t.print(out);
  *out += "  functions\n";
  Table fns("    ");
  for (const NamedFunction& n : f.functions) fns.row({n.field, n.fn.text()});
  if (f.functions.empty()) fns.row({"every function nil"});
  fns.print(out);
}

// A result as a terminal line shows it: handles briefly, addresses left out.
std::string ResultText(const CallRecord& c) {
  if (c.resultType == "none") return "none";
  const std::string kind = c.resultType + " ";
  std::string v = c.value.dump(-1);
  if (c.value.isNull()) return kind + "nil";
  if (c.value.isObject()) {
    const Json::Object& o = c.value.object();
    auto field = [&](const char* k) { return o.count(k) ? o.at(k).dump(-1) : "?"; };
    const std::string h = field("handle");
    if (h == "\"string\"") {
      std::string t = field("text");
      return kind + (t.size() > 60 ? t.substr(0, 57) + "...\"" : t);
    }
    if (h == "\"array\"")
      return kind + "array of type " + field("elementType") + ", upper bound " +
             field("upperBound");
    if (h == "\"object\"") return kind + "object " + field("class");
    return kind + "no host handle " + Hex(c.bits);
  }
  return kind + v + "  (" + Hex(c.bits) + ")";
}

// One row per call; what a call left in by-reference arguments and any
// exception it raised go on lines of their own below it.
void ExerciseText(const std::vector<CallRecord>& calls, std::string* out) {
  *out += "\nexercise (" + std::to_string(calls.size()) + " calls)\n";
  Table t("  ");
  t.row({"class", "call", "result", "member"});
  for (const CallRecord& c : calls) {
    std::string result = ResultText(c);
    if (c.readBack) {
      const std::string kept = c.kept.dump(-1);
      result += kept == "true" ? ", kept" : kept == "false" ? ", not kept" : ", kept?";
    }
    t.row({c.cls, c.call, result, c.declaration ? *c.declaration : c.member});
    if (!c.byref.empty())
      t.row({"", "", "  by reference after the call: " +
                         Json(Json::Array(c.byref.begin(), c.byref.end())).dump(-1)});
    if (c.raised.isObject()) {
      const Json::Object& o = c.raised.object();
      t.row({"", "", "  raised " + (o.at("class").isNull() ? "?" : o.at("class").string()) +
                         " " + o.at("message").dump(-1) + ", ErrorNumber " +
                         o.at("errorNumber").dump(-1)});
    }
  }
  t.print(out);
}

// "NSAlertQVX.runModal (method \"runModal as integer\")"
std::string CallText(const Where& w) {
  std::string s = w.cls + "." + w.member + " (" + w.call;
  if (w.declaration && *w.declaration != w.member) s += " \"" + *w.declaration + "\"";
  return s + ")";
}

}  // namespace

std::string FaultLine(const FaultReport& f) {
  if (f.timedOut) return "the module's member " + CallText(f.where) + " " + f.description;
  std::string s = "the module faulted ";
  switch (f.where.phase) {
    case Phase::Load: s += "while loading"; break;
    case Phase::StartUp: s += "at start-up, in REALPluginMain"; break;
    case Phase::Records: s += "while its records were read"; break;
    case Phase::None:
    case Phase::Member: s += "in member " + CallText(f.where); break;
  }
  s += ": " + f.signal + ", " + f.description;
  if (f.address) s += ", at address " + Hex(*f.address);
  if (f.offset) s += ", instruction at " + SignedHex(*f.offset);
  return s;
}

std::string ToText(const Report& r) {
  std::string out;
  Table head("");
  head.row({"module", r.module});
  head.row({"target", std::string(kThisTarget.name) + ", " + std::to_string(kPointerBytes) +
                          "-byte pointers"});
  head.row({"host version", r.hostVersion       ? Json(*r.hostVersion).dump(-1)
                            : r.versionWithheld ? "withheld"
                                                : "not asked"});
  head.row({"reported version",
            r.reportedVersion ? std::to_string(*r.reportedVersion) : "none reported"});
  head.row({"start-up lookups", r.startupLookups.empty() ? "none" : Join(r.startupLookups, ", ")});
  const Surface& s = r.surface;
  head.row({"classes", std::to_string(s.classes.size())});
  // The other kinds, where the module registered any.
  const std::pair<const char*, size_t> kinds[] = {
      {"class extensions", s.extensions.size()}, {"controls", s.controls.size()},
      {"modules", s.modules.size()},             {"interfaces", s.interfaces.size()},
      {"global methods", s.globalMethods.size()}, {"enums", s.enums.size()},
      {"structures", s.structures.size()},       {"database engines", s.databaseEngines.size()},
      {"cursors", s.cursors.size()},             {"tables", s.tables.size()}};
  for (const auto& [name, n] : kinds)
    if (n) head.row({name, std::to_string(n)});
  head.print(&out);
  for (const InterfaceView& i : s.interfaces) InterfaceText(i, &out);
  for (const ClassView& c : s.classes) ClassText(c, &out);
  for (const ClassView& c : s.extensions) ClassText(c, &out);
  for (const ClassView& c : s.controls) ClassText(c, &out);
  for (const ModuleView& m : s.modules) ModuleText(m, &out);
  if (!s.globalMethods.empty()) {
    out += "\n";
    MethodsText("global methods", s.globalMethods, &out);
  }
  if (!s.enums.empty() || !s.structures.empty()) out += "\n";
  EnumsText("enums", s.enums, &out);
  StructuresText("structures", s.structures, &out);
  for (size_t i = 0; i < s.databaseEngines.size(); ++i)
    FunctionRecordText(s.databaseEngines[i], i, &out);
  for (size_t i = 0; i < s.cursors.size(); ++i) FunctionRecordText(s.cursors[i], i, &out);
  for (size_t i = 0; i < s.tables.size(); ++i) FunctionRecordText(s.tables[i], i, &out);
  if (!r.surface.functions.empty()) {
    out += "\nfunctions\n";
    Table t("  ");
    t.row({"id", "offset", "inside the module"});
    for (const FunctionInfo& f : r.surface.functions)
      t.row({f.id, SignedHex(f.offset), YesNo(f.inside)});
    t.print(&out);
  }
  if (r.exercise) ExerciseText(*r.exercise, &out);
  if (!r.notOffered.empty()) {
    out += "\nservices not offered\n";
    Table t("  ");
    t.row({"service", "phase", "look-ups", "asked by"});
    for (const NotOffered& n : r.notOffered)
      t.row({n.service, PhaseName(n.where.phase), std::to_string(n.lookups),
             n.where.phase == Phase::Member ? CallText(n.where) : "-"});
    t.print(&out);
  }
  out += "\nproblems";
  out += r.surface.problems.empty() ? " none\n" : "\n";
  for (const std::string& p : r.surface.problems) out += "  " + p + "\n";
  const References& refs = r.references;
  const std::string counts = "live " + std::to_string(refs.live) + ", bad releases " +
                             std::to_string(refs.badReleases);
  if (r.fault && r.memberFaults.empty()) {
    // The objects under way were never destroyed: the account is shown as it
    // stood, without a verdict, and the fault closes the report.
    out += "\nreferences at the fault: " + counts + "\n";
    out += "\nFAULT: " + FaultLine(*r.fault) + "\n";
    return out;
  }
  out += "\nreferences " + std::string(refs.balanced ? "balanced" : "NOT BALANCED") + ", " + counts;
  if (refs.explained()) out += ", explained by the withheld " + Join(refs.explainedBy, " and ");
  out += "\n";
  if (!refs.report.empty()) out += refs.report + "\n";
  // Members that faulted or hung, each in a run of its own: the exercise went
  // on without them, and they close the report.
  if (!r.memberFaults.empty()) out += "\n";
  for (const FaultReport& f : r.memberFaults) out += "FAULT: " + FaultLine(f) + "\n";
  return out;
}

}  // namespace testhost
