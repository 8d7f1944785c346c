// The registered surface as text: one block per record, with its members in
// aligned tables.
#include "report/report_text_parts.h"

namespace testhost::text {

namespace {

// Turns the registered surface into text, one block per class, interface, module or function
// record. A block is a heading line, a summary table of labels and values, and then tables of
// members. The functions for member tables print nothing for an empty list, not even the title, so
// the summary is where an empty list shows. ModuleText also prints the blocks of what it contains
// and calls itself for the modules inside it. All of them append to the caller's string.
std::string AttributesText(const std::vector<AttributeView>& v) {
  std::vector<std::string> parts;
  // The value goes through Json, so a string value is quoted and a comma inside it can't be taken
  // for the separator between attributes.
  for (const AttributeView& a : v) parts.push_back(a.name + "=" + Json(a.value).dump(-1));
  return Join(parts, ", ");
}

// Attributes on a row of their own below their member's row, in its last column.
void AttributeRow(Table* t, size_t columns, const std::vector<AttributeView>& v) {
  if (v.empty()) return;
  // Fills all columns but the last with empty cells: for 4 columns, three empty cells and then the
  // text. The count has to match the table's heading row, and must be at least 1, since 0 - 1
  // would wrap to a huge size.
  std::vector<std::string> cells(columns - 1);
  cells.push_back("attributes " + AttributesText(v));
  t->row(std::move(cells));
}


}  // namespace

// Serves both the properties and the shared properties of a class, and those of a module; the
// title tells them apart.
void PropertiesText(const char* title, const std::vector<PropertyView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"name", "type", "group", "flags", "getter", "setter", "param", "editor", "choices"});
  for (const PropertyView& p : v) {
    std::vector<std::string> choices;
    // Each choice is quoted by itself, so an entry that holds a comma still reads as one entry.
    for (const std::string& c : p.enumEntries) choices.push_back(Json(c).dump(-1));
    t.row({p.name, p.type, p.group.empty() ? "-" : p.group, Hex(p.flags), p.getter.text(),
           p.setter.text(), std::to_string(p.parameter), p.editor.text(),
           choices.empty() ? "-" : Join(choices, ", ")});
    // 9 is the number of cells in the heading row above; a column added there has to be counted
    // here too.
    AttributeRow(&t, 9, p.attributes);
  }
  t.print(out);
}

// The declaration comes last because Table neither pads nor measures the last cell, so a long one
// widens no column.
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
    // Printed as the number in the record rather than as yes or no, so a value other than 0 or 1
    // stays visible.
    t.row({std::to_string(e.forSystemUse), e.declaration});
    AttributeRow(&t, 2, e.attributes);
  }
  t.print(out);
}

// Two columns and no attribute rows, unlike the other member tables here.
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
    // A question mark stands for the kind when the declaration was not parsed; the declaration
    // itself is shown either way.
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
    // An empty type is shown as Integer. The fields are joined into the last cell, so a long enum
    // doesn't push the other columns apart.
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

namespace {

// Puts a dot between the two only when there is a scope: "A" and "B" give "A.B", an empty scope
// gives "B".
std::string Qualified(const std::string& scope, const std::string& name) {
  return scope.empty() ? name : scope + "." + name;
}

// Decides both the row of default sizes and the behaviour part in ClassText, so another kind of
// control has to be added here to get either.
bool IsControl(fakehost::RegistrationKind k) {
  return k == fakehost::RegistrationKind::DesktopControl ||
         k == fakehost::RegistrationKind::MobileControl;
}

}  // namespace

// The word in the heading comes from the record's kind, which lets one function serve classes,
// class extensions and controls. The counts in the summary are the sizes of the lists printed
// further down.
void ClassText(const ClassView& c, std::string* out) {
  *out += "\n" + std::string(fakehost::RegistrationKindName(c.kind)) + " " +
          Qualified(c.scope, c.name);
  if (c.superclass)
    *out += " : " + *c.superclass +
            (c.superclassRegistered ? "" : "  (not registered by this module)");
  *out += "\n";
  Table t("  ");
  // Labels and values alternate in one table, so the pairs of all rows line up under each other.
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
  // Interfaces and attributes get rows of two cells: the joined text is then the last cell and can
  // run on under the other columns.
  t.row({"interfaces", c.interfaces.empty() ? "none" : Join(c.interfaces, ", ")});
  t.row({"attributes", c.attributes.empty() ? "none" : AttributesText(c.attributes)});
  t.print(out);
  if (IsControl(c.kind)) {
    // Two cases are kept apart: no behaviour at all prints "nil", while a behaviour whose list is
    // empty prints "every function nil".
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

// Lists the methods under the summary, in the same table layout that classes use.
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

// Calls itself for each module inside this one and stops where a module holds none. Nested blocks
// are not indented further; the scope in their headings places them.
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
  // The blocks of contained records come after this module's own tables. Printed earlier, they
  // would make those tables look like part of the last nested block.
  for (const InterfaceView& i : m.interfaces) InterfaceText(i, out);
  for (const ClassView& c : m.classes) ClassText(c, out);
  for (const ClassView& c : m.controls) ClassText(c, out);
  for (const ClassView& c : m.mobileControls) ClassText(c, out);
  for (const ModuleView& sub : m.modules) ModuleText(sub, out);
}

// The index counts from 0 and the heading from 1, so index 0 prints as "#1".
void FunctionRecordText(const FunctionRecordView& f, size_t index, std::string* out) {
  *out += "\n" + std::string(fakehost::RegistrationKindName(f.kind)) + " #" +
          std::to_string(index + 1) + "\n";
  Table t("  ");
  std::vector<std::string> head = {"record version", std::to_string(f.recordVersion),
                                   "forSystemUse", std::to_string(f.forSystemUse)};
  // Only a database engine's row gets the flags pair; the other kinds end with forSystemUse.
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

}  // namespace testhost::text
