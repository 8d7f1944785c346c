// The registration services: every record listed in call order, whatever its
// kind, for the record reader; classes checked by the registry; and classes
// and controls (those inside modules too) made into entries that objects are
// made of, with forSystemUse and the event slots written. And the record
// version the module reports.
#include <string>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"

namespace fakehost::entries {

namespace {

// The name a record gives first, for the call log.
std::string NameOf(const void* record, bool named) {
  if (!record) return "nil record";
  if (!named) return Ptr(record);
  const char* n = *reinterpret_cast<const char* const*>(
      static_cast<const uint8_t*>(record) + sizeof(Word));  // after the version word
  return n ? n : "nil name";
}

// The service by which a record of that kind is registered.
constexpr Service ServiceOf(RegistrationKind kind) {
#define FAKEHOST_KIND_SERVICE(kind, word, service) \
  case RegistrationKind::kind: return Service::service;
  switch (kind) { FAKEHOST_REGISTRATION_KINDS(FAKEHOST_KIND_SERVICE) }
#undef FAKEHOST_KIND_SERVICE
  return Service::PluginRegisterClass;
}

// Lists a registration of any kind; answers whether the registry takes it.
bool listRegistration(State& s, RegistrationKind kind, const void* record, std::string detail) {
  s.records.push_back({kind, record, true});
  const size_t at = s.records.size() - 1;
  if (!enter(s, ServiceOf(kind), std::move(detail))) return false;
  s.records[at].refused = false;
  return record != nullptr;
}

// A class of the registry for objects to be made of, from a class record
// registered by any service; forSystemUse and the event slots are written.
void AddClassEntry(State& s, RawClass* record, RegistrationKind kind) {
  if (!record || !record->name || s.classEntry(record->name)) return;
  ClassEntry e;
  e.record = record;
  e.kind = kind;
  e.name = record->name;
  e.superName = record->superName ? record->superName : "";
  e.dataSize = record->dataSize;
  e.constructor = record->constructor;
  e.destructor = record->destructor;
  e.properties = record->properties;
  e.propertyCount = record->propertyCount;
  e.events = record->events;
  e.eventCount = record->eventCount;
  s.classes.push_back(e);
  s.assignOffsets(s.classes.back(), &record->forSystemUse, const_cast<RawEvent*>(record->events),
                  record->eventCount);
}

bool Plausible(Count n) { return n > 0 && n <= kMaxRecordCount; }

// The classes and controls inside a module's namespace (version 13 on), and
// those of the modules inside it, become classes objects can be made of.
void AddModuleClasses(State& s, const RawModule* m, int depth) {
  if (!m || depth > 16 || m->version < 13) return;
  if (m->classes && Plausible(m->classCount))
    for (Count i = 0; i < m->classCount; ++i)
      AddClassEntry(s, const_cast<RawClass*>(m->classes[i]), RegistrationKind::Class);
  if (m->controls && Plausible(m->controlCount))
    for (Count i = 0; i < m->controlCount; ++i)
      s.registerControl(m->controls[i], RegistrationKind::DesktopControl);
  if (m->version >= 15 && m->mobileControls && Plausible(m->mobileControlCount))
    for (Count i = 0; i < m->mobileControlCount; ++i)
      s.registerControl(m->mobileControls[i], RegistrationKind::MobileControl);
  if (m->modules && Plausible(m->moduleCount))
    for (Count i = 0; i < m->moduleCount; ++i) AddModuleClasses(s, m->modules[i], depth + 1);
}

// The text a record gives first, its name or declaration, for the call log.
std::string FirstText(const void* record) {
  if (!record) return "nil record";
  const char* text = *static_cast<const char* const*>(record);
  return text ? text : "nil name";
}

// A registration that asks nothing more of the host than to be listed.
void RegisterListed(RegistrationKind kind, const void* record, std::string detail) {
  HOST_STATE();
  listRegistration(*s, kind, record, std::move(detail));
}

// A control of either kind, which objects can then be made of.
void RegisterControl(RegistrationKind kind, RawControl* record) {
  HOST_STATE();
  if (listRegistration(*s, kind, record, NameOf(record, true)))
    s->registerControl(record, kind);
}

}  // namespace

void registerClass(RawClass* record) {
  HOST_STATE();
  if (!listRegistration(*s, RegistrationKind::Class, record, NameOf(record, true))) {
    // Nil records are the registry's to report; a refused call registers nothing.
    if (!record && !s->records.back().refused) s->registerClass(record);
    return;
  }
  s->registerClass(record);
  AddClassEntry(*s, record, RegistrationKind::Class);
}

void registerModule(const RawModule* record) {
  HOST_STATE();
  if (listRegistration(*s, RegistrationKind::Module, record, NameOf(record, true)))
    AddModuleClasses(*s, record, 0);
}

void registerControl(RawControl* record) {
  RegisterControl(RegistrationKind::DesktopControl, record);
}
void registerMobileControl(RawControl* record) {
  RegisterControl(RegistrationKind::MobileControl, record);
}
void registerClassExtension(RawClass* record) {
  RegisterListed(RegistrationKind::ClassExtension, record, NameOf(record, true));
}
// Records of the kinds whose first field is the version word and whose
// second is the name.
void registerInterface(const void* record) {
  RegisterListed(RegistrationKind::Interface, record, NameOf(record, true));
}
// Records whose first field is their name or declaration.
void registerEnum(const void* record) {
  RegisterListed(RegistrationKind::Enum, record, FirstText(record));
}
void registerStructure(const void* record) {
  RegisterListed(RegistrationKind::Structure, record, FirstText(record));
}
// A global method, and database records: no name to log.
void registerMethod(const void* record) {
  RegisterListed(RegistrationKind::GlobalMethod, record, NameOf(record, false));
}
void registerDatabaseEngine(const void* record) {
  RegisterListed(RegistrationKind::DatabaseEngine, record, NameOf(record, false));
}
void registerCursor(const void* record) {
  RegisterListed(RegistrationKind::Cursor, record, NameOf(record, false));
}
void registerTable(const void* record) {
  RegisterListed(RegistrationKind::Table, record, NameOf(record, false));
}

void* registerVersion(int32_t version) {
  ENTER(Service::RegisterPluginVersion, std::to_string(version), nullptr);
  s->versionReported = true;
  s->reportedVersion = version;
  return nullptr;
}

}  // namespace fakehost::entries
