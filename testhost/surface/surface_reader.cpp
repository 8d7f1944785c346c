// Reads the records a module handed to the host, by the plug-in interface's
// rules and defensively: every byte is checked to lie inside the module
// before it is read, each record is copied only as far as its version says,
// and what cannot be followed becomes a problem. Problem texts name records
// and members, never an address of this run.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "surface/reader.h"
#include "surface/surface.h"

namespace testhost {

std::string FunctionRef::text() const {
  if (!callable()) return id;
  return id + (inside ? " " + SignedHex(offset) : " outside");
}

namespace reading {

// A pointer's value as a problem may show it: small values (no address of
// this run) as they are, others not at all.
std::string Stray(const void* p) {
  const auto v = reinterpret_cast<uintptr_t>(p);
  return v < 0x10000 ? " (" + Hex(v) + ")" : "";
}

// The names of a behaviour record's function fields, in field order.
constexpr const char* kBehaviourFields[] = {
    "constructor", "destructor", "redraw", "click", "mouseDrag", "mouseUp", "gainedFocus",
    "lostFocus", "keyDown", "open", "close", "backgroundIdle", "drawOffscreen",
    "setSpecialBackground", "constantChanging", "droppedNewInstance", "mouseEnter",
    "mouseExit", "mouseMove", "stateChanged", "actionEvent", "controlHandleGetter",
    "mouseWheel", "enableMenuItems", "menuItemAction", "acceptFocus", "keyUp",
    "redrawWithRects", "unfilteredKeyDown", "scaleFactorChanged", "reserved2", "reserved3"};
static_assert(std::size(kBehaviourFields) * sizeof(Word) == sizeof(RawControlBehaviour));
constexpr const char* kMobileBehaviourFields[] = {
    "constructor", "destructor", "controlHandleGetter", "redraw", "pointerDown", "pointerUp",
    "pointerDrag", "reserved1", "reserved2", "reserved3", "reserved4", "reserved5",
    "reserved6", "reserved7", "reserved8", "reserved9", "reserved10"};
static_assert(std::size(kMobileBehaviourFields) * sizeof(Word) ==
              sizeof(RawMobileControlBehaviour));
constexpr const char* kEngineFields[] = {
    "closeDatabase", "tableSchemaCursor", "fieldSchemaCursor", "directSelect", "directExecute",
    "createTable", "addTableRecord", "selectSQL", "updateFields", "addTableColumn",
    "databaseIndexes", "lastErrorCode", "lastErrorString", "commit", "rollback",
    "beginTransaction", "supportedTypes", "dropTable", "dropColumn", "alterTableName",
    "alterColumnName", "alterColumnType", "alterColumnConstraint", "prepareStatement",
    "executeSQL", "unused4"};
static_assert(offsetof(RawDatabaseEngine, closeDatabase) + std::size(kEngineFields) * sizeof(Word) ==
              sizeof(RawDatabaseEngine));
constexpr const char* kCursorFields[] = {
    "close", "columnCount", "columnName", "rowCount", "columnValue", "releaseValue", "nextRow",
    "deleteRow", "deleteAll", "fieldKey", "update", "edit", "previousRow", "firstRow", "lastRow",
    "columnType", "isBOF", "isEOF", "dummy10"};
static_assert(offsetof(RawDatabaseCursor, close) + std::size(kCursorFields) * sizeof(Word) ==
              sizeof(RawDatabaseCursor));
constexpr const char* kTableFields[] = {"closeTable", "tableCursor"};

void Reader::read(const fakehost::RegisteredRecord& reg, size_t index) {
  RegistrationEntry entry{reg.kind, std::nullopt, reg.refused};
  where_ = std::string(fakehost::RegistrationKindName(reg.kind)) + " #" +
           std::to_string(index + 1);
  if (reg.refused)
    problem("the host refused " + std::string(fakehost::RegistrationServiceName(reg.kind)));
  if (!reg.record) {
    problem("the record is nil");
  } else {
    entry.index = readKind(reg.kind, reg.record);
  }
  out_->registrations.push_back(entry);
}

bool Reader::inside(const void* p, size_t size) const {
  if (!module_.contains) return true;
  if (size == 0) return true;
  auto* b = static_cast<const uint8_t*>(p);
  if (reinterpret_cast<uintptr_t>(b) + (size - 1) < reinterpret_cast<uintptr_t>(b))
    return false;  // wraps around the address space
  return module_.contains(b) && module_.contains(b + size - 1);
}

// The version field that starts a record, read alone.
bool Reader::version(const void* p, uint32_t* v) {
  if (!inside(p, sizeof *v)) {
    problem("the record lies outside the module" + Stray(p));
    return false;
  }
  std::memcpy(v, p, sizeof *v);
  return true;
}

// Once the record is named.
void Reader::checkVersion(uint32_t v) {
  if (v == 0) problem("record version 0 gives no layout");
  if (v > fakehost::kNewestRecordVersion)
    problem("record version " + std::to_string(v) + " is newer than any known (" +
            std::to_string(fakehost::kNewestRecordVersion) + "); read as that");
}

std::string Reader::text(const char* p, const std::string& what, bool required) {
  if (!p) {
    if (required) problem(what + " is nil");
    return "";
  }
  std::string s;
  for (size_t i = 0;; ++i) {
    if (i == kMaxText) {
      problem(what + " is longer than " + std::to_string(kMaxText) + " bytes");
      break;
    }
    if (!inside(p + i, 1)) {
      problem(what + (i ? " runs out of the module unterminated" : " lies outside the module") +
              (i ? "" : Stray(p)));
      break;
    }
    if (p[i] == 0) break;
    s += p[i];
  }
  return s;
}

FunctionRef Reader::function(Word address, const std::string& what) {
  if (address == 0) return {"nil", 0};
  if (address == fakehost::kAllOnes) return {"direct", address};
  auto it = ids_.find(address);
  if (it == ids_.end()) {
    auto* p = reinterpret_cast<const void*>(address);
    FunctionInfo info{"fn#" + std::to_string(ids_.size() + 1), address,
                      static_cast<int64_t>(address - reinterpret_cast<Word>(module_.base)),
                      !module_.contains || module_.contains(p)};
    out_->functions.push_back(info);
    it = ids_.emplace(address, out_->functions.size() - 1).first;
  }
  const FunctionInfo& f = out_->functions[it->second];
  if (!f.inside)
    problem(what + " lies outside the module" + Stray(reinterpret_cast<const void*>(address)));
  return {f.id, address, f.offset, f.inside};
}

std::vector<std::string> Reader::texts(const char* const* p, int64_t count, const std::string& what) {
  std::vector<std::string> out;
  if (const char* const* t = table(p, count, what))
    for (int64_t i = 0; i < count; ++i)
      out.push_back(text(t[i], what + " " + std::to_string(i + 1)));
  return out;
}

std::vector<AttributeView> Reader::attributes(const RawAttribute* p, int64_t count,
                                              const std::string& what) {
  std::vector<AttributeView> out;
  const std::string kind = what.empty() ? "attribute" : what + " attribute";
  if (const RawAttribute* t = table(p, count, kind))
    for (int64_t i = 0; i < count; ++i) {
      const std::string at = kind + " " + std::to_string(i + 1);
      out.push_back({text(t[i].name, at + " name"), text(t[i].value, at + " value", false)});
    }
  return out;
}

std::vector<PropertyView> Reader::properties(const RawProperty* p, int64_t count,
                                             const std::string& kind) {
  std::vector<PropertyView> out;
  if (!table(p, count, kind)) return out;
  for (int64_t i = 0; i < count; ++i) {
    const RawProperty& r = p[i];
    const std::string what = kind + " " + std::to_string(i + 1);
    PropertyView v;
    v.group = text(r.group, what + " group", false);
    v.name = text(r.name, what + " name");
    v.type = text(r.type, what + " type");
    std::string error;
    if (v.name.empty() || v.type.empty()) {
      // Already a problem: nil or unreadable.
    } else if (auto d = ParseDeclaration(v.name + " as " + v.type, &error);
               d && d->params.empty()) {
      v.parsedType = d->result;
    } else {
      problem(what + ": " + (error.empty() ? "parameters in a property's type" : error));
    }
    v.flags = r.flags;
    v.getter = function(r.getter, what + " getter");
    v.setter = function(r.setter, what + " setter");
    v.parameter = r.parameter;
    v.editor = function(r.editor, what + " editor");
    v.enumEntries = texts(r.enumEntries, r.enumCount, what + " choice");
    v.attributes = attributes(r.attributes, r.attributeCount, what);
    out.push_back(std::move(v));
  }
  return out;
}

// Interface methods declare only: they have no function.
std::vector<MethodView> Reader::methods(const RawMethod* p, int64_t count, const std::string& kind,
                                        bool declarationsOnly) {
  std::vector<MethodView> out;
  if (!table(p, count, kind)) return out;
  for (int64_t i = 0; i < count; ++i)
    out.push_back(method(p[i], kind + " " + std::to_string(i + 1), declarationsOnly));
  return out;
}

MethodView Reader::method(const RawMethod& r, const std::string& what, bool declarationOnly) {
  MethodView v;
  v.declaration = text(r.declaration, what + " declaration");
  std::string error;
  v.parsed = ParseDeclaration(v.declaration, &error);
  if (!v.parsed) problem(what + ": " + error);
  v.flags = r.flags;
  v.function = function(r.function, what + " function");
  if (v.function.id == "nil" && !declarationOnly) problem(what + " has no function");
  v.setter = function(r.setter, what + " setter");
  v.attributes = attributes(r.attributes, r.attributeCount, what);
  return v;
}

std::vector<EventView> Reader::events(const RawEvent* p, int64_t count) {
  std::vector<EventView> out;
  if (!table(p, count, "event")) return out;
  for (int64_t i = 0; i < count; ++i) {
    const std::string what = "event " + std::to_string(i + 1);
    EventView v;
    v.declaration = text(p[i].declaration, what + " declaration");
    std::string error;
    v.parsed = ParseDeclaration(v.declaration, &error);
    if (!v.parsed) problem(what + ": " + error);
    v.forSystemUse = p[i].forSystemUse;
    v.attributes = attributes(p[i].attributes, p[i].attributeCount, what);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<EventInstanceView> Reader::eventInstances(const RawEventInstance* p, int64_t count) {
  std::vector<EventInstanceView> out;
  if (!table(p, count, "event instance")) return out;
  for (int64_t i = 0; i < count; ++i) {
    const std::string what = "event instance " + std::to_string(i + 1);
    EventInstanceView v;
    v.name = text(p[i].name, what + " name");
    v.implementation = function(p[i].implementation, what + " implementation");
    if (v.implementation.id == "nil") problem(what + " has no implementation");
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<ConstantView> Reader::constants(const RawConstant* p, int64_t count) {
  std::vector<ConstantView> out;
  if (!table(p, count, "constant")) return out;
  for (int64_t i = 0; i < count; ++i) {
    const std::string what = "constant " + std::to_string(i + 1);
    ConstantView v;
    v.declaration = text(p[i].declaration, what + " declaration");
    std::string error;
    v.parsed = ParseConstant(v.declaration, &error);
    if (!v.parsed) problem(what + ": " + error);
    v.flags = p[i].flags;
    v.attributes = attributes(p[i].attributes, p[i].attributeCount, what);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<DelegateView> Reader::delegates(const RawDelegate* p, int64_t count) {
  std::vector<DelegateView> out;
  if (!table(p, count, "delegate")) return out;
  for (int64_t i = 0; i < count; ++i) {
    const std::string what = "delegate " + std::to_string(i + 1);
    DelegateView v;
    v.declaration = text(p[i].declaration, what + " declaration");
    std::string error;
    v.parsed = ParseDeclaration(v.declaration, &error);
    if (!v.parsed) problem(what + ": " + error);
    v.flags = p[i].flags;
    v.attributes = attributes(p[i].attributes, p[i].attributeCount, what);
    out.push_back(std::move(v));
  }
  return out;
}

EnumView Reader::enumeration(const RawEnum& r, const std::string& what) {
  EnumView v;
  v.name = text(r.name, what + " name");
  v.type = text(r.type, what + " type", false);
  std::string error;
  if (!CheckEnumType(v.type, &error)) problem(what + ": " + error);
  v.flags = r.flags;
  v.fields = texts(r.fields, r.fieldCount, what + " field");
  std::set<std::string> names;
  for (size_t i = 0; i < v.fields.size(); ++i) {
    v.parsedFields.push_back(ParseEnumField(v.fields[i], &error));
    if (!v.parsedFields.back())
      problem(what + " field " + std::to_string(i + 1) + ": " + error);
  }
  v.attributes = attributes(r.attributes, r.attributeCount, what);
  return v;
}

std::vector<EnumView> Reader::enums(const RawEnum* p, int64_t count) {
  std::vector<EnumView> out;
  if (table(p, count, "enum"))
    for (int64_t i = 0; i < count; ++i)
      out.push_back(enumeration(p[i], "enum " + std::to_string(i + 1)));
  return out;
}

StructureView Reader::structure(const RawStructure& r, const std::string& what) {
  StructureView v;
  v.name = text(r.name, what + " name");
  v.flags = r.flags;
  v.fields = texts(r.fields, r.fieldCount, what + " field");
  std::string error;
  for (size_t i = 0; i < v.fields.size(); ++i) {
    v.parsedFields.push_back(ParseStructureField(v.fields[i], &error));
    if (!v.parsedFields.back())
      problem(what + " field " + std::to_string(i + 1) + ": " + error);
  }
  v.attributes = attributes(r.attributes, r.attributeCount, what);
  return v;
}

std::vector<StructureView> Reader::structures(const RawStructure* p, int64_t count) {
  std::vector<StructureView> out;
  if (table(p, count, "structure"))
    for (int64_t i = 0; i < count; ++i)
      out.push_back(structure(p[i], "structure " + std::to_string(i + 1)));
  return out;
}

std::vector<NamedFunction> Reader::functionFields(const Word* words, size_t n,
                                                  const char* const* names) {
  std::vector<NamedFunction> out;
  for (size_t i = 0; i < n; ++i)
    if (words[i]) out.push_back({names[i], function(words[i], names[i])});
  return out;
}

std::vector<std::string> Reader::interfaceNames(const char* p) {
  std::vector<std::string> out;
  const std::string all = text(p, "interfaces", false);
  size_t start = 0;
  while (start <= all.size() && !all.empty()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    std::string name = all.substr(start, end - start);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
      name.erase(0, 1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
      name.pop_back();
    if (name.empty()) problem("interfaces \"" + all + "\" name an empty interface");
    else out.push_back(name);
    start = end + 1;
  }
  return out;
}

std::optional<size_t> Reader::readKind(RegistrationKind kind, const void* record) {
  switch (kind) {
    case RegistrationKind::Class:
    case RegistrationKind::ClassExtension: {
      std::optional<ClassView> c = readClass(record, kind, "");
      if (!c) return std::nullopt;
      auto& list = kind == RegistrationKind::Class ? out_->classes : out_->extensions;
      list.push_back(std::move(*c));
      return list.size() - 1;
    }
    case RegistrationKind::DesktopControl:
    case RegistrationKind::MobileControl: {
      std::optional<ClassView> c = readControl(record, kind, "");
      if (!c) return std::nullopt;
      out_->controls.push_back(std::move(*c));
      return out_->controls.size() - 1;
    }
    case RegistrationKind::Module: {
      std::optional<ModuleView> m = readModule(record, "", 0);
      if (!m) return std::nullopt;
      out_->modules.push_back(std::move(*m));
      return out_->modules.size() - 1;
    }
    case RegistrationKind::Interface: {
      std::optional<InterfaceView> i = readInterface(record, "");
      if (!i) return std::nullopt;
      out_->interfaces.push_back(std::move(*i));
      return out_->interfaces.size() - 1;
    }
    case RegistrationKind::GlobalMethod: {
      RawMethod r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->globalMethods.push_back(method(r, "method"));
      return out_->globalMethods.size() - 1;
    }
    case RegistrationKind::Enum: {
      RawEnum r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->enums.push_back(enumeration(r, "enum"));
      return out_->enums.size() - 1;
    }
    case RegistrationKind::Structure: {
      RawStructure r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->structures.push_back(structure(r, "structure"));
      return out_->structures.size() - 1;
    }
    case RegistrationKind::DatabaseEngine: {
      RawDatabaseEngine r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      FunctionRecordView v{kind, r.version, r.forSystemUse,
                           uint32_t{r.flags1} | uint32_t{r.flags2} << 8 |
                               uint32_t{r.flags3} << 16,
                           functionFields(&r.closeDatabase, std::size(kEngineFields),
                                          kEngineFields)};
      out_->databaseEngines.push_back(std::move(v));
      return out_->databaseEngines.size() - 1;
    }
    case RegistrationKind::Cursor: {
      RawDatabaseCursor r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->cursors.push_back({kind, r.version, r.forSystemUse, 0,
                               functionFields(&r.close, std::size(kCursorFields),
                                              kCursorFields)});
      return out_->cursors.size() - 1;
    }
    case RegistrationKind::Table: {
      RawDatabaseTable r;
      if (!copy(record, sizeof r, &r, "the record")) return std::nullopt;
      out_->tables.push_back({kind, r.version, r.forSystemUse, 0,
                              functionFields(&r.closeTable, std::size(kTableFields),
                                             kTableFields)});
      return out_->tables.size() - 1;
    }
  }
  return std::nullopt;
}

// Names the record in problems from here on.
void Reader::named(const std::string& scope, const std::string& name) {
  if (!name.empty()) where_ = scope.empty() ? name : scope + "." + name;
}

std::optional<ClassView> Reader::readClass(const void* record, RegistrationKind kind,
                                           const std::string& scope) {
  uint32_t v = 0;
  if (!version(record, &v)) return std::nullopt;
  RawClass rc;
  ClassView c;
  c.kind = kind;
  c.recordLength = fakehost::ClassRecordLength(v);
  if (!copy(record, c.recordLength, &rc, "the record")) return std::nullopt;
  c.scope = scope;
  c.recordVersion = v;
  c.name = text(rc.name, "class name");
  named(scope, c.name);
  checkVersion(v);
  if (rc.superName) c.superclass = text(rc.superName, "superclass name");
  c.dataSize = rc.dataSize;
  if (c.dataSize > kMaxDataSize)
    problem("data size " + std::to_string(c.dataSize) + " is implausibly large");
  c.forSystemUse = rc.forSystemUse;
  c.flags = rc.flags;
  // Function ids follow the order in which the surface is printed.
  c.constructor = function(rc.constructor, "constructor");
  c.destructor = function(rc.destructor, "destructor");
  c.properties = properties(rc.properties, rc.propertyCount, "property");
  c.methods = methods(rc.methods, rc.methodCount, "method");
  c.events = events(rc.events, rc.eventCount);
  c.eventInstances = eventInstances(rc.eventInstances, rc.eventInstanceCount);
  c.interfaces = interfaceNames(rc.interfaces);
  c.attributes = attributes(rc.attributes, rc.attributeCount, "");
  c.constants = constants(rc.constants, rc.constantCount);
  c.sharedProperties = properties(rc.sharedProperties, rc.sharedPropertyCount, "shared property");
  c.sharedMethods = methods(rc.sharedMethods, rc.sharedMethodCount, "shared method");
  c.delegates = delegates(rc.delegates, rc.delegateCount);
  c.enums = enums(rc.enums, rc.enumCount);
  return c;
}

std::optional<ClassView> Reader::readControl(const void* record, RegistrationKind kind,
                                             const std::string& scope) {
  uint32_t v = 0;
  if (!version(record, &v)) return std::nullopt;
  RawControl rc;
  ClassView c;
  c.kind = kind;
  // A mobile control's record has had every field from its start.
  c.recordLength = kind == RegistrationKind::MobileControl ? sizeof(RawControl)
                                                            : fakehost::ControlRecordLength(v);
  if (!copy(record, c.recordLength, &rc, "the record")) return std::nullopt;
  c.scope = scope;
  c.recordVersion = v;
  c.name = text(rc.name, "control name");
  named(scope, c.name);
  checkVersion(v);
  c.dataSize = rc.dataSize;
  if (c.dataSize > kMaxDataSize)
    problem("data size " + std::to_string(c.dataSize) + " is implausibly large");
  c.flags = rc.flags;
  c.toolbarPicture = rc.toolbarPicture;
  c.toolbarDownPicture = rc.toolbarDownPicture;
  c.defaultWidth = rc.defaultWidth;
  c.defaultHeight = rc.defaultHeight;
  c.forSystemUse = rc.forSystemUse;
  if (rc.behaviour) {
    const bool mobile = kind == RegistrationKind::MobileControl;
    const size_t n = mobile ? std::size(kMobileBehaviourFields) : std::size(kBehaviourFields);
    std::vector<Word> words(n);
    if (inside(rc.behaviour, n * sizeof(Word))) {
      std::memcpy(words.data(), rc.behaviour, n * sizeof(Word));
      c.hasBehaviour = true;
      c.behaviour = functionFields(words.data(), n, mobile ? kMobileBehaviourFields
                                                           : kBehaviourFields);
      for (const NamedFunction& f : c.behaviour) {
        if (f.field == "constructor") c.constructor = f.fn;
        if (f.field == "destructor") c.destructor = f.fn;
      }
    } else {
      problem("behaviour lies outside the module" + Stray(rc.behaviour));
    }
  }
  if (!c.constructor.address) c.constructor = {"nil", 0};
  if (!c.destructor.address) c.destructor = {"nil", 0};
  c.properties = properties(rc.properties, rc.propertyCount, "property");
  c.methods = methods(rc.methods, rc.methodCount, "method");
  c.events = events(rc.events, rc.eventCount);
  c.eventInstances = eventInstances(rc.eventInstances, rc.eventInstanceCount);
  c.interfaces = interfaceNames(rc.interfaces);
  c.attributes = attributes(rc.attributes, rc.attributeCount, "");
  c.constants = constants(rc.constants, rc.constantCount);
  c.sharedProperties = properties(rc.sharedProperties, rc.sharedPropertyCount, "shared property");
  c.sharedMethods = methods(rc.sharedMethods, rc.sharedMethodCount, "shared method");
  c.delegates = delegates(rc.delegates, rc.delegateCount);
  c.enums = enums(rc.enums, rc.enumCount);
  return c;
}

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

std::optional<ModuleView> Reader::readModule(const void* record, const std::string& scope, int depth) {
  uint32_t v = 0;
  if (!version(record, &v)) return std::nullopt;
  RawModule r;
  ModuleView m;
  m.recordLength = fakehost::ModuleRecordLength(v);
  if (!copy(record, m.recordLength, &r, "the record")) return std::nullopt;
  m.scope = scope;
  m.recordVersion = v;
  m.name = text(r.name, "module name");
  named(scope, m.name);
  checkVersion(v);
  const std::string here = where_;
  const std::string inner = scope.empty() ? m.name : scope + "." + m.name;
  m.flags = r.flags;
  m.methods = methods(r.methods, r.methodCount, "method");
  m.constants = constants(r.constants, r.constantCount);
  m.properties = properties(r.properties, r.propertyCount, "property");
  m.structures = structures(r.structures, r.structureCount);
  m.enums = enums(r.enums, r.enumCount);
  m.attributes = attributes(r.attributes, r.attributeCount, "");
  m.delegates = delegates(r.delegates, r.delegateCount);
  // The records inside: each a pointer in a table of pointers.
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
  if (auto* t = table(r.interfaces, r.interfaceCount, "interface"))
    for (int64_t k = 0; k < r.interfaceCount; ++k) {
      if (auto i = readInterface(&t[k], inner)) m.interfaces.push_back(std::move(*i));
      where_ = here;
    }
  each(r.modules, r.moduleCount, "module", [&](const RawModule* p) {
    if (depth + 1 >= kMaxModuleDepth) return problem("modules nested deeper than " + std::to_string(kMaxModuleDepth));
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
  return m;
}

}  // namespace reading

namespace {

using fakehost::RegistrationKind;
using reading::Reader;

// Every class-like view of the surface, nested ones included.
void ForEachClass(Surface& s, const std::function<void(ClassView&)>& f) {
  std::function<void(ModuleView&)> inModule = [&](ModuleView& m) {
    for (ClassView& c : m.classes) f(c);
    for (ClassView& c : m.controls) f(c);
    for (ClassView& c : m.mobileControls) f(c);
    for (ModuleView& sub : m.modules) inModule(sub);
  };
  for (ClassView& c : s.classes) f(c);
  for (ClassView& c : s.controls) f(c);
  for (ModuleView& m : s.modules) inModule(m);
}

void ForEachInterface(Surface& s, const std::function<void(InterfaceView&)>& f) {
  std::function<void(ModuleView&)> inModule = [&](ModuleView& m) {
    for (InterfaceView& i : m.interfaces) f(i);
    for (ModuleView& sub : m.modules) inModule(sub);
  };
  for (InterfaceView& i : s.interfaces) f(i);
  for (ModuleView& m : s.modules) inModule(m);
}

std::string FullName(const std::string& scope, const std::string& name) {
  return scope.empty() ? name : scope + "." + name;
}

}  // namespace

Surface ReadSurface(const fakehost::RegisteredRecords& records, const ModuleSpan& module) {
  Surface s;
  Reader reader(module, &s);
  for (size_t i = 0; i < records.size(); ++i) reader.read(records[i], i);
  // Classes by name: twice is a problem, and so is a class that names itself.
  std::map<std::string, int> seen;
  ForEachClass(s, [&](ClassView& c) {
    if (!c.name.empty() && ++seen[FullName(c.scope, c.name)] == 2)
      s.problems.push_back(FullName(c.scope, c.name) + ": registered more than once");
  });
  ForEachClass(s, [&](ClassView& c) {
    if (!c.superclass) return;
    c.superclassRegistered = seen.count(*c.superclass) > 0;
    if (*c.superclass == c.name) s.problems.push_back(c.name + ": names itself as superclass");
  });
  // Classes by name, for what they inherit.
  std::map<std::string, const ClassView*> byName;
  ForEachClass(s, [&](ClassView& c) {
    if (!c.name.empty()) byName.emplace(c.name, &c);
  });
  // Whether the class, or a superclass registered here, has a method of that name.
  auto hasMethod = [&](const ClassView& c, const std::string& name) {
    std::set<const ClassView*> seenChain;
    for (const ClassView* k = &c; k && seenChain.insert(k).second;) {
      for (const MethodView& m : k->methods)
        if (m.parsed && SameName(m.parsed->name, name)) return true;
      auto it = k->superclass ? byName.find(*k->superclass) : byName.end();
      k = it == byName.end() ? nullptr : it->second;
    }
    return false;
  };
  // Interfaces with the classes that declare them; such a class must have
  // every method the interface requires.
  ForEachInterface(s, [&](InterfaceView& i) {
    ForEachClass(s, [&](ClassView& c) {
      for (const std::string& n : c.interfaces) {
        if (!SameName(n, i.name) && !SameName(n, FullName(i.scope, i.name))) continue;
        i.declaredBy.push_back(FullName(c.scope, c.name));
        for (const MethodView& m : i.methods)
          if (m.parsed && !hasMethod(c, m.parsed->name))
            s.problems.push_back(FullName(c.scope, c.name) + ": declares " + n +
                                 " but has no method " + m.parsed->name);
      }
    });
  });
  return s;
}

Surface ReadSurface(const std::vector<const fakehost::RawClass*>& records,
                    const ModuleSpan& module) {
  fakehost::RegisteredRecords all;
  for (const fakehost::RawClass* r : records) all.push_back({RegistrationKind::Class, r});
  return ReadSurface(all, module);
}

namespace {
const ModuleSpan* g_registryModule = nullptr;
}

void SetRegistryModule(const ModuleSpan* module) { g_registryModule = module; }

std::vector<std::string> CheckRegistration(fakehost::RegistrationKind kind, const void* record) {
  static const ModuleSpan kEverywhere{};
  Surface s = ReadSurface(fakehost::RegisteredRecords{{kind, record}},
                          g_registryModule ? *g_registryModule : kEverywhere);
  return s.problems;
}

}  // namespace testhost
