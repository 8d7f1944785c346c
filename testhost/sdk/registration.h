// What a module registered, as the fake host's registry keeps it: one entry
// per registration service call, in the order of the calls, with the record
// exactly as it was handed over. The record reader turns this list into a
// surface; the registry itself only knows each record's kind.
//
// Delegates, property groups and attributes have no service of their own:
// they are fields of the records below, read with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fakehost {

// One kind per registration service that the plug-in glue can call, described
// once: the kind, its short lower-case word for listings, and the service by
// which a module registers a record of that kind (one record of its kind each;
// a class extension's is a class record naming an existing class). The enum,
// the count, the list of kinds and both names are made from this list.
#define FAKEHOST_REGISTRATION_KINDS(KIND)                               \
  KIND(Class,          "class",           PluginRegisterClass)          \
  KIND(Module,         "module",          PluginRegisterModule)         \
  KIND(DesktopControl, "desktop control", PluginRegisterControl)        \
  KIND(MobileControl,  "mobile control",  PluginRegisterMobileControl)  \
  KIND(ClassExtension, "class extension", PluginRegisterClassExtension) \
  KIND(Interface,      "interface",       PluginRegisterInterface)      \
  KIND(GlobalMethod,   "global method",   PluginRegisterMethod)         \
  KIND(Enum,           "enum",            PluginRegisterEnum)           \
  KIND(Structure,      "structure",       PluginRegisterStructure)      \
  KIND(DatabaseEngine, "database engine", PluginRegisterDBEngine)       \
  KIND(Cursor,         "cursor",          PluginRegisterDBCursor)       \
  KIND(Table,          "table",           PluginRegisterDBTable)

#define FAKEHOST_KIND_ENUM(kind, word, service) kind,
enum class RegistrationKind : uint8_t { FAKEHOST_REGISTRATION_KINDS(FAKEHOST_KIND_ENUM) };
#undef FAKEHOST_KIND_ENUM
#define FAKEHOST_KIND_ONE(kind, word, service) +1
inline constexpr int kRegistrationKindCount = 0 FAKEHOST_REGISTRATION_KINDS(FAKEHOST_KIND_ONE);
#undef FAKEHOST_KIND_ONE

// Every kind, in the order above, for tables and loops.
#define FAKEHOST_KIND_VALUE(kind, word, service) RegistrationKind::kind,
inline constexpr RegistrationKind kRegistrationKinds[kRegistrationKindCount] = {
    FAKEHOST_REGISTRATION_KINDS(FAKEHOST_KIND_VALUE)};
#undef FAKEHOST_KIND_VALUE

// A short lower-case word for listings ("class", "desktop control", ...).
constexpr const char* RegistrationKindName(RegistrationKind k) {
#define FAKEHOST_KIND_WORD(kind, word, service) \
  case RegistrationKind::kind: return word;
  switch (k) { FAKEHOST_REGISTRATION_KINDS(FAKEHOST_KIND_WORD) }
#undef FAKEHOST_KIND_WORD
  return "?";
}

// The service by which a module registers a record of that kind.
constexpr const char* RegistrationServiceName(RegistrationKind k) {
#define FAKEHOST_KIND_SERVICE(kind, word, service) \
  case RegistrationKind::kind: return #service;
  switch (k) { FAKEHOST_REGISTRATION_KINDS(FAKEHOST_KIND_SERVICE) }
#undef FAKEHOST_KIND_SERVICE
  return "?";
}

// One registration service call. `record` is the pointer the module passed,
// nil included; nothing in it has been read or checked here. `refused` is
// set when the host was told to refuse that service (to answer nil or to
// throw): the call is still listed, since a refused registration is a
// problem of the run, never an empty success.
struct RegisteredRecord {
  RegistrationKind kind;
  const void* record;
  bool refused = false;
};

// Every registration of a run, in call order.
using RegisteredRecords = std::vector<RegisteredRecord>;

}  // namespace fakehost
