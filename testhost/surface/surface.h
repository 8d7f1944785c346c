// The surface a module registered, read from the records the fake host was
// handed, by the plug-in interface's rules: each record as long as its
// version says, each field at its width, every field the interface defines
// shown for what it is. Records are untrusted: nil or out-of-module pointers,
// counts without a table, implausible counts and unterminated text become
// problems and are not followed. One reader serves plugin-host's listing and
// the fake host's registry (registry_checks.cpp), with one wording.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "invoke/declaration.h"
#include "base/json.h"
#include "sdk/limits.h"
#include "sdk/record_view.h"
#include "sdk/registration.h"

namespace testhost {

using fakehost::kMaxDataSize;
using fakehost::kMaxModuleDepth;
using fakehost::kMaxRecordCount;
using fakehost::kMaxText;

// Where the module lies, to tell its functions and data from anything else.
struct ModuleSpan {
  const void* base = nullptr;
  std::function<bool(const void*)> contains;  // empty: everything counts as inside
};

// One function field: "nil", "direct" (all ones) or "fn#K".
struct FunctionRef {
  std::string id;
  uint64_t address = 0;
  int64_t offset = 0;  // from the module base
  bool inside = false;
  bool callable() const { return id.rfind("fn#", 0) == 0; }
  std::string text() const;  // "fn#3 +0x1a40", "fn#4 outside", "nil", "direct"
};

struct FunctionInfo {
  std::string id;
  uint64_t address = 0;
  int64_t offset = 0;  // from the module base
  bool inside = false;
};

// A function field of a record of functions (behaviour, engine, cursor), by
// its field name; only the fields that are not nil are kept.
struct NamedFunction {
  std::string field;
  FunctionRef fn;
};

struct AttributeView {
  std::string name, value;
};

struct PropertyView {
  std::string group;  // empty: none
  std::string name, type;
  std::optional<TypeRef> parsedType;
  uint32_t flags = 0;
  FunctionRef getter, setter;
  int32_t parameter = 0;
  FunctionRef editor;                    // a control property's editor
  std::vector<std::string> enumEntries;  // a control property's choices
  std::vector<AttributeView> attributes;
};

struct MethodView {
  std::string declaration;
  std::optional<Declaration> parsed;
  uint32_t flags = 0;
  FunctionRef function, setter;
  std::vector<AttributeView> attributes;
};

struct EventView {
  std::string declaration;
  std::optional<Declaration> parsed;
  int64_t forSystemUse = 0;  // the host's slot of the event
  std::vector<AttributeView> attributes;
};

struct EventInstanceView {  // a handler of an event of a superclass
  std::string name;
  FunctionRef implementation;
};

struct ConstantView {
  std::string declaration;
  std::optional<Constant> parsed;
  uint32_t flags = 0;
  std::vector<AttributeView> attributes;
};

struct DelegateView {
  std::string declaration;
  std::optional<Declaration> parsed;
  uint32_t flags = 0;
  std::vector<AttributeView> attributes;
};

struct EnumView {
  std::string name, type;  // type empty: Integer
  uint32_t flags = 0;
  std::vector<std::string> fields;
  std::vector<std::optional<EnumField>> parsedFields;
  std::vector<AttributeView> attributes;
};

struct StructureView {
  std::string name;
  uint32_t flags = 0;
  std::vector<std::string> fields;
  std::vector<std::optional<StructureField>> parsedFields;
  std::vector<AttributeView> attributes;
};

// A class, a class extension or a control (desktop or mobile): the same
// members, and for controls their behaviour and sizes.
struct ClassView {
  fakehost::RegistrationKind kind = fakehost::RegistrationKind::Class;
  std::string name;
  std::string scope;  // the enclosing modules, "Outer.Inner"; empty at the top
  std::optional<std::string> superclass;
  bool superclassRegistered = false;  // by this module, before or after this class
  uint32_t recordVersion = 0, flags = 0;
  size_t recordLength = 0;  // bytes read: the length of the record at its version
  uint64_t dataSize = 0;
  int64_t forSystemUse = 0;  // as read: where the host put this class's data
  FunctionRef constructor, destructor;
  std::vector<PropertyView> properties, sharedProperties;
  std::vector<MethodView> methods, sharedMethods;
  std::vector<EventView> events;
  std::vector<EventInstanceView> eventInstances;
  std::vector<std::string> interfaces;  // as named in the record
  std::vector<AttributeView> attributes;
  std::vector<ConstantView> constants;
  std::vector<DelegateView> delegates;
  std::vector<EnumView> enums;
  // Controls only.
  uint32_t defaultWidth = 0, defaultHeight = 0, toolbarPicture = 0, toolbarDownPicture = 0;
  bool hasBehaviour = false;
  std::vector<NamedFunction> behaviour;
};

struct InterfaceView {
  std::string name;
  std::string scope;
  uint32_t recordVersion = 0;
  std::vector<MethodView> methods;
  std::vector<AttributeView> attributes;
  std::vector<std::string> declaredBy;  // the classes and controls that name it
};

struct ModuleView {
  std::string name;
  std::string scope;
  uint32_t recordVersion = 0, flags = 0;
  size_t recordLength = 0;
  std::vector<MethodView> methods;
  std::vector<ConstantView> constants;
  std::vector<PropertyView> properties;
  std::vector<StructureView> structures;
  std::vector<EnumView> enums;
  std::vector<AttributeView> attributes;
  std::vector<DelegateView> delegates;
  std::vector<ClassView> classes;  // version 13 on: inside the module's namespace
  std::vector<InterfaceView> interfaces;
  std::vector<ModuleView> modules;
  std::vector<ClassView> controls, mobileControls;
};

// A database engine, cursor or table: a record of functions.
struct FunctionRecordView {
  fakehost::RegistrationKind kind = fakehost::RegistrationKind::DatabaseEngine;
  uint32_t recordVersion = 0;
  int64_t forSystemUse = 0;
  uint32_t flags = 0;  // an engine's three flag bytes, flags1 lowest
  std::vector<NamedFunction> functions;
};

// One registration in call order: its kind and where its view is kept (the
// index in the vector of that kind); nil or unreadable records have none.
struct RegistrationEntry {
  fakehost::RegistrationKind kind;
  std::optional<size_t> index;
  bool refused = false;
};

struct Surface {
  std::vector<RegistrationEntry> registrations;
  std::vector<ClassView> classes;     // PluginRegisterClass
  std::vector<ClassView> extensions;  // PluginRegisterClassExtension
  std::vector<ClassView> controls;    // desktop and mobile controls
  std::vector<ModuleView> modules;
  std::vector<InterfaceView> interfaces;  // registered on their own
  std::vector<MethodView> globalMethods;
  std::vector<EnumView> enums;
  std::vector<StructureView> structures;
  std::vector<FunctionRecordView> databaseEngines, cursors, tables;
  std::vector<FunctionInfo> functions;  // in order of first appearance
  std::vector<std::string> problems;
};

// Reads the records in registration order. A nil record gives a problem; so
// does a refused registration.
Surface ReadSurface(const fakehost::RegisteredRecords& records, const ModuleSpan& module);
// Class records alone, as PluginRegisterClass registrations.
Surface ReadSurface(const std::vector<const fakehost::RawClass*>& records,
                    const ModuleSpan& module);

// The problems of one record, as the registry reports them at registration.
// Pointers are followed only inside the module set by SetRegistryModule
// (everywhere while none is set, as in-process tests load the module).
std::vector<std::string> CheckRegistration(fakehost::RegistrationKind kind, const void* record);
void SetRegistryModule(const ModuleSpan* module);  // null: none

}  // namespace testhost
