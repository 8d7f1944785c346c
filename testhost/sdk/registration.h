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

// One kind per registration service that the plug-in glue can call.
enum class RegistrationKind : uint8_t {
  Class,           // PluginRegisterClass: a class record
  Module,          // PluginRegisterModule: a module record
  DesktopControl,  // PluginRegisterControl: a desktop control record
  MobileControl,   // PluginRegisterMobileControl: a mobile control record
  ClassExtension,  // PluginRegisterClassExtension: a class record naming an existing class
  Interface,       // PluginRegisterInterface: an interface record
  GlobalMethod,    // PluginRegisterMethod: one method record
  Enum,            // PluginRegisterEnum: one enum record
  Structure,       // PluginRegisterStructure: one structure record
  DatabaseEngine,  // PluginRegisterDBEngine: a database engine record
  Cursor,          // PluginRegisterDBCursor: a database cursor record
  Table,           // PluginRegisterDBTable: a database table record
};
inline constexpr int kRegistrationKindCount = 12;

// Every kind, in the order above, for tables and loops.
inline constexpr RegistrationKind kRegistrationKinds[kRegistrationKindCount] = {
    RegistrationKind::Class,          RegistrationKind::Module,
    RegistrationKind::DesktopControl, RegistrationKind::MobileControl,
    RegistrationKind::ClassExtension, RegistrationKind::Interface,
    RegistrationKind::GlobalMethod,   RegistrationKind::Enum,
    RegistrationKind::Structure,      RegistrationKind::DatabaseEngine,
    RegistrationKind::Cursor,         RegistrationKind::Table,
};

// A short lower-case word for listings ("class", "desktop control", ...).
constexpr const char* RegistrationKindName(RegistrationKind k) {
  switch (k) {
    case RegistrationKind::Class: return "class";
    case RegistrationKind::Module: return "module";
    case RegistrationKind::DesktopControl: return "desktop control";
    case RegistrationKind::MobileControl: return "mobile control";
    case RegistrationKind::ClassExtension: return "class extension";
    case RegistrationKind::Interface: return "interface";
    case RegistrationKind::GlobalMethod: return "global method";
    case RegistrationKind::Enum: return "enum";
    case RegistrationKind::Structure: return "structure";
    case RegistrationKind::DatabaseEngine: return "database engine";
    case RegistrationKind::Cursor: return "cursor";
    case RegistrationKind::Table: return "table";
  }
  return "?";
}

// The service by which a module registers a record of that kind.
constexpr const char* RegistrationServiceName(RegistrationKind k) {
  switch (k) {
    case RegistrationKind::Class: return "PluginRegisterClass";
    case RegistrationKind::Module: return "PluginRegisterModule";
    case RegistrationKind::DesktopControl: return "PluginRegisterControl";
    case RegistrationKind::MobileControl: return "PluginRegisterMobileControl";
    case RegistrationKind::ClassExtension: return "PluginRegisterClassExtension";
    case RegistrationKind::Interface: return "PluginRegisterInterface";
    case RegistrationKind::GlobalMethod: return "PluginRegisterMethod";
    case RegistrationKind::Enum: return "PluginRegisterEnum";
    case RegistrationKind::Structure: return "PluginRegisterStructure";
    case RegistrationKind::DatabaseEngine: return "PluginRegisterDBEngine";
    case RegistrationKind::Cursor: return "PluginRegisterDBCursor";
    case RegistrationKind::Table: return "PluginRegisterDBTable";
  }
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
