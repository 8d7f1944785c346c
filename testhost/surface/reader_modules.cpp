// Module records, with what they hold, and interface records.
#include "surface/reader.h"

namespace testhost::reading {

// Reads the version first and gives nothing when that or the copy of the record fails, so the
// caller then adds no view. The scope is empty for an interface registered on its own, else the
// path of the module holding it.
std::optional<InterfaceView> Reader::readInterface(const void* record, const std::string& scope) {
  uint32_t v = 0;
  if (!version(record, &v)) return std::nullopt;
  RawInterface r;
  if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
  InterfaceView i;
  i.scope = scope;
  i.recordVersion = v;
  i.name = text(r.name, "interface name");
  named(scope, i.name);
  checkVersion(v);
  i.methods = methods(r.methods, r.methodCount, "method", true);
  i.attributes = attributes(r.attributes, r.attributeCount, "");
  return i;
}

std::optional<ModuleView> Reader::readModule(const void* record, const std::string& scope,
                                             int depth) {
  uint32_t v = 0;
  if (!version(record, &v)) return std::nullopt;
  RawModule r;
  ModuleView m;
  // The version read above decides how many bytes are copied, so a record shorter than RawModule
  // is not read past its end.
  m.recordLength = fakehost::ModuleRecordLength(v);
  if (!copy(record, m.recordLength, &r, "the record")) return std::nullopt;
  m.scope = scope;
  m.recordVersion = v;
  m.name = text(r.name, "module name");
  named(scope, m.name);
  checkVersion(v);
  m.flags = r.flags;
  m.methods = methods(r.methods, r.methodCount, "method");
  m.constants = constants(r.constants, r.constantCount);
  m.properties = properties(r.properties, r.propertyCount, "property");
  noStandardAccessor(m.properties, "module property");
  duplicates(m.properties, m.methods);
  m.structures = structures(r.structures, r.structureCount);
  m.enums = enums(r.enums, r.enumCount);
  m.attributes = attributes(r.attributes, r.attributeCount, "");
  m.delegates = delegates(r.delegates, r.delegateCount);
  // The scope for what the module holds: name Inner in scope Outer gives Outer.Inner, while a
  // module at the top gives its name alone.
  contents(r, scope.empty() ? m.name : scope + "." + m.name, depth, &m);
  return m;
}

// The records a module holds, each a pointer in a table of pointers, read in
// the module's scope (`inner`); problems of the tables name the module.
void Reader::contents(const RawModule& r, const std::string& inner, int depth, ModuleView* out) {
  ModuleView& m = *out;
  // Reading an entry can change where_, so the module's label is kept and put back before each
  // entry and after the last. A nil entry is then reported under the module, not under the entry
  // read before it.
  const std::string here = where_;
  auto each = [&](auto* table, int64_t count, const char* what, auto read) {
    if (auto* t = this->table(table, count, what))
      for (int64_t k = 0; k < count; ++k) {
        where_ = here;
        const std::string at = std::string(what) + " " + std::to_string(k + 1);
        if (!t[k]) problem(at + " is nil");
        else read(t[k]);
      }
    where_ = here;
  };
  each(r.classes, r.classCount, "class", [&](const RawClass* p) {
    if (auto c = readClass(p, RegistrationKind::Class, inner)) m.classes.push_back(std::move(*c));
  });
  // This table holds the records themselves rather than pointers to them, so there is no nil check
  // per entry and each is passed by its address.
  if (auto* t = table(r.interfaces, r.interfaceCount, "interface"))
    for (int64_t k = 0; k < r.interfaceCount; ++k) {
      if (auto i = readInterface(&t[k], inner)) m.interfaces.push_back(std::move(*i));
      where_ = here;
    }
  each(r.modules, r.moduleCount, "module", [&](const RawModule* p) {
    // A registered module has depth 0, so modules are read down to depth kMaxModuleDepth - 1. This
    // also ends the descent when a module's table points back to the module itself. The return
    // skips only this entry.
    if (depth + 1 >= kMaxModuleDepth)
      return problem("modules nested deeper than " + std::to_string(kMaxModuleDepth));
    if (auto sub = readModule(p, inner, depth + 1)) m.modules.push_back(std::move(*sub));
  });
  each(r.controls, r.controlCount, "control", [&](const RawControl* p) {
    if (auto c = readControl(p, RegistrationKind::DesktopControl, inner))
      m.controls.push_back(std::move(*c));
  });
  each(r.mobileControls, r.mobileControlCount, "mobile control", [&](const RawControl* p) {
    if (auto c = readControl(p, RegistrationKind::MobileControl, inner))
      m.mobileControls.push_back(std::move(*c));
  });
}

}  // namespace testhost::reading
