// The records a module hands to the host's registration services, in the
// plug-in interface's natural C layout on the target this host is built for:
// pointer-sized words, 32-bit version and flags fields (padded to a word on
// 64-bit targets), a signed 32-bit property parameter. Written from the
// interface's published layout and kept apart from the module's own
// declarations so that each checks the other.
//
// Several records grew over the interface's versions; the record's version
// field says how much of it a host may read (the *RecordLength functions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fakehost {

using Word = uintptr_t;      // pointers, function addresses, sizes
using Count = intptr_t;      // table counts (the interface's size_t; read signed to show -1)
inline constexpr Word kAllOnes = ~Word{0};
inline constexpr bool kWord64 = sizeof(Word) == 8;

// The newest record version this host knows the layout of.
inline constexpr uint32_t kNewestRecordVersion = 15;

// The bytes after a 32-bit field up to the next word; none on 32-bit targets.
struct Pad32 {
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint32_t bits = 0;
  uint32_t value() const { return bits; }
#else
  uint32_t value() const { return 0; }
#endif
  bool zero() const { return value() == 0; }
};

// Expected offsets and sizes: 64-bit targets first, then 32-bit ones.
constexpr size_t At(size_t bytes64, size_t bytes32) { return kWord64 ? bytes64 : bytes32; }

// A name and a value attached to any member or record.
struct RawAttribute {
  const char* name;
  const char* value;
};
static_assert(sizeof(RawAttribute) == At(16, 8));

// Instance and shared properties of classes, controls and modules.
struct RawProperty {
  const char* group;          // the group it is shown under; nil: none
  const char* name;
  const char* type;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  Word getter;                // function address; kAllOnes: stored by the host
  Word setter;                // 0: read-only; kAllOnes: stored by the host
  int32_t parameter;          // handed to getter and setter; a byte offset when stored
  [[no_unique_address]] Pad32 parameterPadding;
  Word editor;                // a control property's editor function, or 0
  Count enumCount;            // a control property's list of choices
  const char* const* enumEntries;
  Count attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawProperty) == At(96, 48));
static_assert(offsetof(RawProperty, name) == At(8, 4));
static_assert(offsetof(RawProperty, flags) == At(24, 12));
static_assert(offsetof(RawProperty, getter) == At(32, 16));
static_assert(offsetof(RawProperty, parameter) == At(48, 24));
static_assert(offsetof(RawProperty, editor) == At(56, 28));
static_assert(offsetof(RawProperty, enumCount) == At(64, 32));
static_assert(offsetof(RawProperty, enumEntries) == At(72, 36));
static_assert(offsetof(RawProperty, attributeCount) == At(80, 40));
static_assert(offsetof(RawProperty, attributes) == At(88, 44));

// Methods of classes, controls, interfaces and modules, and global methods.
struct RawMethod {
  Word function;
  Word setter;                // for getter-form declarations that can be assigned
  const char* declaration;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  Count attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawMethod) == At(48, 24));
static_assert(offsetof(RawMethod, declaration) == At(16, 8));
static_assert(offsetof(RawMethod, flags) == At(24, 12));
static_assert(offsetof(RawMethod, attributeCount) == At(32, 16));
static_assert(offsetof(RawMethod, attributes) == At(40, 20));

// An event the class raises; the host keeps its slot in forSystemUse.
struct RawEvent {
  const char* declaration;
  intptr_t forSystemUse;
  Count attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawEvent) == At(32, 16));
static_assert(offsetof(RawEvent, forSystemUse) == At(8, 4));
static_assert(offsetof(RawEvent, attributes) == At(24, 12));

// A handler the class supplies for an event of its superclass.
struct RawEventInstance {
  const char* name;
  Word implementation;
};
static_assert(sizeof(RawEventInstance) == At(16, 8));

struct RawConstant {
  const char* declaration;    // "Name = value" or "Name as Type = value"
  Word reserved;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  Count attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawConstant) == At(40, 20));
static_assert(offsetof(RawConstant, reserved) == At(8, 4));
static_assert(offsetof(RawConstant, flags) == At(16, 8));
static_assert(offsetof(RawConstant, attributeCount) == At(24, 12));

struct RawStructure {
  const char* name;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  const char* const* fields;  // "Name as Type", "Name as String * 20"
  Count fieldCount;
  Count attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawStructure) == At(48, 24));
static_assert(offsetof(RawStructure, fields) == At(16, 8));
static_assert(offsetof(RawStructure, attributes) == At(40, 20));

struct RawEnum {
  const char* name;
  const char* type;           // an integer type; nil or empty: Integer
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  const char* const* fields;  // "Apple", "Pear = 12"
  Count fieldCount;
  Count attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawEnum) == At(56, 28));
static_assert(offsetof(RawEnum, flags) == At(16, 8));
static_assert(offsetof(RawEnum, fields) == At(24, 12));
static_assert(offsetof(RawEnum, attributes) == At(48, 24));

struct RawDelegate {
  const char* declaration;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  Count attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawDelegate) == At(32, 16));
static_assert(offsetof(RawDelegate, attributeCount) == At(16, 8));

// Classes and class extensions. Version 9 added the shared members, version 11
// the delegates and enums; the record ends there up to the newest version.
struct RawClass {
  uint32_t version;
  [[no_unique_address]] Pad32 versionPadding;
  const char* name;
  const char* superName;
  Word dataSize;
  intptr_t forSystemUse;      // written by the host: where this class's data starts
  Word constructor;
  Word destructor;
  const RawProperty* properties;
  Count propertyCount;
  const RawMethod* methods;
  Count methodCount;
  const RawEvent* events;
  Count eventCount;
  const RawEventInstance* eventInstances;
  Count eventInstanceCount;
  const char* interfaces;     // comma-separated interface names, or nil
  const RawAttribute* attributes;
  Count attributeCount;
  const RawConstant* constants;
  Count constantCount;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  const RawProperty* sharedProperties;
  Count sharedPropertyCount;
  const RawMethod* sharedMethods;
  Count sharedMethodCount;
  const RawDelegate* delegates;
  Count delegateCount;
  const RawEnum* enums;
  Count enumCount;
};
static_assert(sizeof(RawClass) == At(232, 116));
static_assert(offsetof(RawClass, name) == At(8, 4));
static_assert(offsetof(RawClass, dataSize) == At(24, 12));
static_assert(offsetof(RawClass, forSystemUse) == At(32, 16));
static_assert(offsetof(RawClass, constructor) == At(40, 20));
static_assert(offsetof(RawClass, properties) == At(56, 28));
static_assert(offsetof(RawClass, eventInstances) == At(104, 52));
static_assert(offsetof(RawClass, interfaces) == At(120, 60));
static_assert(offsetof(RawClass, attributes) == At(128, 64));
static_assert(offsetof(RawClass, attributeCount) == At(136, 68));
static_assert(offsetof(RawClass, constants) == At(144, 72));
static_assert(offsetof(RawClass, flags) == At(160, 80));
static_assert(offsetof(RawClass, sharedProperties) == At(168, 84));
static_assert(offsetof(RawClass, delegates) == At(200, 100));
static_assert(offsetof(RawClass, enums) == At(216, 108));

constexpr size_t ClassRecordLength(uint32_t version) {
  if (version < 9) return offsetof(RawClass, sharedProperties);
  if (version < 11) return offsetof(RawClass, delegates);
  return sizeof(RawClass);
}
static_assert(ClassRecordLength(13) == At(232, 116));
static_assert(ClassRecordLength(10) == At(200, 100));

// This project's own module's class records: the interface's class record
// with one word of its own after it, which no host reads.
struct OwnClassRecord {
  RawClass sdk;
  Word last;
};
static_assert(sizeof(OwnClassRecord) == At(240, 120));
static_assert(offsetof(OwnClassRecord, last) == At(232, 116));
// The word after a record of this project's module (only for such records).
inline Word OwnLastWord(const RawClass& r) {
  Word w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(&r) + sizeof(RawClass), sizeof w);
  return w;
}

// What a desktop control does without being asked: the host calls these.
struct RawControlBehaviour {
  Word constructor, destructor, redraw, click, mouseDrag, mouseUp, gainedFocus, lostFocus,
      keyDown, open, close, backgroundIdle, drawOffscreen, setSpecialBackground,
      constantChanging, droppedNewInstance, mouseEnter, mouseExit, mouseMove, stateChanged,
      actionEvent, controlHandleGetter, mouseWheel, enableMenuItems, menuItemAction,
      acceptFocus, keyUp, redrawWithRects, unfilteredKeyDown, scaleFactorChanged,
      reserved2, reserved3;
};
static_assert(sizeof(RawControlBehaviour) == At(256, 128));
static_assert(offsetof(RawControlBehaviour, controlHandleGetter) == At(168, 84));
static_assert(offsetof(RawControlBehaviour, scaleFactorChanged) == At(232, 116));

struct RawMobileControlBehaviour {
  Word constructor, destructor, controlHandleGetter, redraw, pointerDown, pointerUp,
      pointerDrag;
  Word reserved[10];
};
static_assert(sizeof(RawMobileControlBehaviour) == At(136, 68));

// Desktop and mobile controls: the same record but for the behaviour it points
// to. Version 11 added the shared members, delegates and enums.
struct RawControl {
  uint32_t version;
  [[no_unique_address]] Pad32 versionPadding;
  const char* name;
  Word dataSize;
  uint32_t flags;
  uint32_t toolbarPicture, toolbarDownPicture;
  uint32_t defaultWidth, defaultHeight;
  [[no_unique_address]] Pad32 sizePadding;
  const RawProperty* properties;
  Count propertyCount;
  const RawMethod* methods;
  Count methodCount;
  const RawEvent* events;
  Count eventCount;
  const void* behaviour;      // RawControlBehaviour or RawMobileControlBehaviour
  intptr_t forSystemUse;
  const RawEventInstance* eventInstances;
  Count eventInstanceCount;
  const char* interfaces;
  const RawAttribute* attributes;
  Count attributeCount;
  const RawConstant* constants;
  Count constantCount;
  const RawProperty* sharedProperties;
  Count sharedPropertyCount;
  const RawMethod* sharedMethods;
  Count sharedMethodCount;
  const RawDelegate* delegates;
  Count delegateCount;
  const RawEnum* enums;
  Count enumCount;
};
static_assert(sizeof(RawControl) == At(232, 124));
static_assert(offsetof(RawControl, dataSize) == At(16, 8));
static_assert(offsetof(RawControl, flags) == At(24, 12));
static_assert(offsetof(RawControl, defaultHeight) == At(40, 28));
static_assert(offsetof(RawControl, properties) == At(48, 32));
static_assert(offsetof(RawControl, behaviour) == At(96, 56));
static_assert(offsetof(RawControl, forSystemUse) == At(104, 60));
static_assert(offsetof(RawControl, interfaces) == At(128, 72));
static_assert(offsetof(RawControl, constantCount) == At(160, 88));
static_assert(offsetof(RawControl, sharedProperties) == At(168, 92));
static_assert(offsetof(RawControl, enumCount) == At(224, 120));

constexpr size_t ControlRecordLength(uint32_t version) {
  return version < 11 ? offsetof(RawControl, sharedProperties) : sizeof(RawControl);
}
static_assert(ControlRecordLength(13) == At(232, 124));
static_assert(ControlRecordLength(10) == At(168, 92));

struct RawInterface {
  uint32_t version;
  [[no_unique_address]] Pad32 versionPadding;
  const char* name;
  const RawMethod* methods;   // what a class that declares it must have
  Count methodCount;
  const RawAttribute* attributes;
  Count attributeCount;
};
static_assert(sizeof(RawInterface) == At(48, 24));
static_assert(offsetof(RawInterface, methods) == At(16, 8));

// A module (a namespace). Version 11 added delegates; version 13 the classes,
// interfaces, modules and controls inside it; 14 the flags; 15 mobile controls.
struct RawModule {
  uint32_t version;
  [[no_unique_address]] Pad32 versionPadding;
  const char* name;
  const RawMethod* methods;
  Count methodCount;
  const RawConstant* constants;
  Count constantCount;
  const RawProperty* properties;
  Count propertyCount;
  const RawStructure* structures;
  Count structureCount;
  const RawEnum* enums;
  Count enumCount;
  const RawAttribute* attributes;
  Count attributeCount;
  const RawDelegate* delegates;
  Count delegateCount;
  const RawClass* const* classes;
  Count classCount;
  const RawInterface* interfaces;
  Count interfaceCount;
  const RawModule* const* modules;
  Count moduleCount;
  const RawControl* const* controls;
  Count controlCount;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  const RawControl* const* mobileControls;
  Count mobileControlCount;
};
static_assert(sizeof(RawModule) == At(216, 108));
static_assert(offsetof(RawModule, methods) == At(16, 8));
static_assert(offsetof(RawModule, structures) == At(64, 32));
static_assert(offsetof(RawModule, attributes) == At(96, 48));
static_assert(offsetof(RawModule, delegates) == At(112, 56));
static_assert(offsetof(RawModule, classes) == At(128, 64));
static_assert(offsetof(RawModule, controls) == At(176, 88));
static_assert(offsetof(RawModule, flags) == At(192, 96));
static_assert(offsetof(RawModule, mobileControls) == At(200, 100));

constexpr size_t ModuleRecordLength(uint32_t version) {
  if (version < 11) return offsetof(RawModule, delegates);
  if (version < 13) return offsetof(RawModule, classes);
  if (version < 14) return offsetof(RawModule, flags);
  if (version < 15) return offsetof(RawModule, mobileControls);
  return sizeof(RawModule);
}
static_assert(ModuleRecordLength(10) == At(112, 56));
static_assert(ModuleRecordLength(12) == At(128, 64));
static_assert(ModuleRecordLength(13) == At(192, 96));
static_assert(ModuleRecordLength(14) == At(200, 100));
static_assert(ModuleRecordLength(15) == At(216, 108));

// A database engine: its functions, called with the engine's database handle.
struct RawDatabaseEngine {
  uint32_t version;
  uint8_t forSystemUse;
  uint8_t flags1, flags2, flags3;
  Word closeDatabase, tableSchemaCursor, fieldSchemaCursor, directSelect, directExecute,
      createTable, addTableRecord, selectSQL, updateFields, addTableColumn, databaseIndexes,
      lastErrorCode, lastErrorString, commit, rollback, beginTransaction, supportedTypes,
      dropTable, dropColumn, alterTableName, alterColumnName, alterColumnType,
      alterColumnConstraint, prepareStatement, executeSQL, unused4;
};
static_assert(sizeof(RawDatabaseEngine) == At(216, 112));
static_assert(offsetof(RawDatabaseEngine, forSystemUse) == 4);
static_assert(offsetof(RawDatabaseEngine, closeDatabase) == 8);
static_assert(offsetof(RawDatabaseEngine, executeSQL) == At(200, 104));

struct RawDatabaseTable {
  uint32_t version;
  [[no_unique_address]] Pad32 versionPadding;
  intptr_t forSystemUse;
  Word closeTable, tableCursor;
};
static_assert(sizeof(RawDatabaseTable) == At(32, 16));

struct RawDatabaseCursor {
  uint32_t version;
  [[no_unique_address]] Pad32 versionPadding;
  intptr_t forSystemUse;
  Word close, columnCount, columnName, rowCount, columnValue, releaseValue, nextRow, deleteRow,
      deleteAll, fieldKey, update, edit, previousRow, firstRow, lastRow, columnType, isBOF,
      isEOF, dummy10;
};
static_assert(sizeof(RawDatabaseCursor) == At(168, 84));
static_assert(offsetof(RawDatabaseCursor, close) == At(16, 8));
static_assert(offsetof(RawDatabaseCursor, isEOF) == At(152, 76));

}  // namespace fakehost
