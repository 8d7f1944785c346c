// What the fixture modules share, as plug-ins written against the interface's
// records: the records themselves, the export of their entry point, the
// look-up of host services by name, function fields, counts of tables, the
// host's object header, and the data of a class where the host says it lies
// (forSystemUse, written at registration).
//
// The records are declared here, field by field from the plug-in interface's
// header, and from nothing of the host's: a fixture that the host reads right
// then shows that the host's reader agrees with the interface, not with a
// copy of itself. No fixture includes a header of the host (the build checks
// this).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace sdkfixture {

// The widths of the interface's types on each target, in bytes: pointers and
// function addresses, size_t (every count), the interface's RBInteger (64-bit
// on 64-bit targets, else 32-bit), and C's long, which no record holds but
// which shows each target's data model (LLP64 on 64-bit Windows).
struct TargetWidths {
  const char* name;
  size_t pointer, sizeT, integer, cLong;
};
#if defined(_WIN32) && defined(__x86_64__)
inline constexpr TargetWidths kTarget{"windows-x86-64", 8, 8, 8, 4};
#elif defined(_WIN32) && defined(__aarch64__)
inline constexpr TargetWidths kTarget{"windows-arm64", 8, 8, 8, 4};
#elif defined(_WIN32) && defined(__i386__)
inline constexpr TargetWidths kTarget{"windows-x86", 4, 4, 4, 4};
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr TargetWidths kTarget{"linux-x86-64", 8, 8, 8, 8};
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr TargetWidths kTarget{"linux-arm64", 8, 8, 8, 8};
#elif defined(__linux__) && defined(__i386__)
inline constexpr TargetWidths kTarget{"linux-x86", 4, 4, 4, 4};
#elif defined(__linux__) && defined(__arm__)
inline constexpr TargetWidths kTarget{"linux-arm", 4, 4, 4, 4};
#else
#error "no row of widths for this target"
#endif
static_assert(sizeof(void*) == kTarget.pointer && sizeof(void (*)()) == kTarget.pointer);
static_assert(sizeof(size_t) == kTarget.sizeT);
static_assert(sizeof(long) == kTarget.cLong);
static_assert(sizeof(uint32_t) == 4 && alignof(uint32_t) == 4);

// Every record field is a pointer, a size_t or an RBInteger (one word each,
// as the rows above say), a 32-bit or an 8-bit field. The interface packs
// nothing, so each field sits at its natural alignment and a record's layout
// follows from the word alone: the expected offsets and sizes below are
// worked out by hand for a word of 8 bytes and for a word of 4.
static_assert(kTarget.pointer == kTarget.sizeT && kTarget.pointer == kTarget.integer);
constexpr size_t Expect(size_t word8, size_t word4) {
  return kTarget.pointer == 8 ? word8 : word4;
}

using Word = uintptr_t;   // a function's address, as Fn gives it
using RBInteger = std::conditional_t<kTarget.integer == 8, int64_t, int32_t>;
inline constexpr Word kAllOnes = ~Word{0};  // the interface's standard getter and setter

struct RawAttribute {
  const char* name;
  const char* value;
};
static_assert(sizeof(RawAttribute) == Expect(16, 8));

struct RawMethod {
  Word function;
  Word setter;
  const char* declaration;
  uint32_t flags;
  size_t attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawMethod) == Expect(48, 24));
static_assert(offsetof(RawMethod, declaration) == Expect(16, 8));
static_assert(offsetof(RawMethod, flags) == Expect(24, 12));
static_assert(offsetof(RawMethod, attributeCount) == Expect(32, 16));
static_assert(offsetof(RawMethod, attributes) == Expect(40, 20));

struct RawProperty {
  const char* group;
  const char* name;
  const char* type;
  uint32_t flags;
  Word getter;
  Word setter;
  int32_t parameter;
  Word editor;
  size_t enumCount;
  const char* const* enumEntries;
  size_t attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawProperty) == Expect(96, 48));
static_assert(offsetof(RawProperty, type) == Expect(16, 8));
static_assert(offsetof(RawProperty, flags) == Expect(24, 12));
static_assert(offsetof(RawProperty, getter) == Expect(32, 16));
static_assert(offsetof(RawProperty, setter) == Expect(40, 20));
static_assert(offsetof(RawProperty, parameter) == Expect(48, 24));
static_assert(offsetof(RawProperty, editor) == Expect(56, 28));
static_assert(offsetof(RawProperty, enumCount) == Expect(64, 32));
static_assert(offsetof(RawProperty, attributes) == Expect(88, 44));

struct RawEvent {
  const char* declaration;
  RBInteger forSystemUse;
  size_t attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawEvent) == Expect(32, 16));
static_assert(offsetof(RawEvent, forSystemUse) == Expect(8, 4));
static_assert(offsetof(RawEvent, attributes) == Expect(24, 12));

struct RawEventInstance {
  const char* name;
  Word implementation;
};
static_assert(sizeof(RawEventInstance) == Expect(16, 8));

struct RawConstant {
  const char* declaration;
  const void* reserved;
  uint32_t flags;
  size_t attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawConstant) == Expect(40, 20));
static_assert(offsetof(RawConstant, flags) == Expect(16, 8));
static_assert(offsetof(RawConstant, attributeCount) == Expect(24, 12));

struct RawStructure {
  const char* name;
  uint32_t flags;
  const char* const* fields;
  size_t fieldCount;
  size_t attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawStructure) == Expect(48, 24));
static_assert(offsetof(RawStructure, fields) == Expect(16, 8));
static_assert(offsetof(RawStructure, fieldCount) == Expect(24, 12));
static_assert(offsetof(RawStructure, attributes) == Expect(40, 20));

struct RawEnum {
  const char* name;
  const char* type;
  uint32_t flags;
  const char* const* fields;
  size_t fieldCount;
  size_t attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawEnum) == Expect(56, 28));
static_assert(offsetof(RawEnum, flags) == Expect(16, 8));
static_assert(offsetof(RawEnum, fields) == Expect(24, 12));
static_assert(offsetof(RawEnum, fieldCount) == Expect(32, 16));
static_assert(offsetof(RawEnum, attributes) == Expect(48, 24));

struct RawDelegate {
  const char* declaration;
  uint32_t flags;
  size_t attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawDelegate) == Expect(32, 16));
static_assert(offsetof(RawDelegate, attributeCount) == Expect(16, 8));

// A class or a class extension, to its newest fields (delegates and enums).
struct RawClass {
  uint32_t version;
  const char* name;
  const char* superName;
  size_t dataSize;
  RBInteger forSystemUse;
  Word constructor;
  Word destructor;
  const RawProperty* properties;
  size_t propertyCount;
  const RawMethod* methods;
  size_t methodCount;
  const RawEvent* events;
  size_t eventCount;
  const RawEventInstance* eventInstances;
  size_t eventInstanceCount;
  const char* interfaces;
  const RawAttribute* attributes;
  size_t attributeCount;
  const RawConstant* constants;
  size_t constantCount;
  uint32_t flags;
  const RawProperty* sharedProperties;
  size_t sharedPropertyCount;
  const RawMethod* sharedMethods;
  size_t sharedMethodCount;
  const RawDelegate* delegates;
  size_t delegateCount;
  const RawEnum* enums;
  size_t enumCount;
};
static_assert(sizeof(RawClass) == Expect(232, 116));
static_assert(offsetof(RawClass, name) == Expect(8, 4));
static_assert(offsetof(RawClass, dataSize) == Expect(24, 12));
static_assert(offsetof(RawClass, forSystemUse) == Expect(32, 16));
static_assert(offsetof(RawClass, constructor) == Expect(40, 20));
static_assert(offsetof(RawClass, properties) == Expect(56, 28));
static_assert(offsetof(RawClass, events) == Expect(88, 44));
static_assert(offsetof(RawClass, eventInstances) == Expect(104, 52));
static_assert(offsetof(RawClass, interfaces) == Expect(120, 60));
static_assert(offsetof(RawClass, attributes) == Expect(128, 64));
static_assert(offsetof(RawClass, attributeCount) == Expect(136, 68));
static_assert(offsetof(RawClass, constants) == Expect(144, 72));
static_assert(offsetof(RawClass, flags) == Expect(160, 80));
static_assert(offsetof(RawClass, sharedProperties) == Expect(168, 84));
static_assert(offsetof(RawClass, sharedMethods) == Expect(184, 92));
static_assert(offsetof(RawClass, delegates) == Expect(200, 100));
static_assert(offsetof(RawClass, enums) == Expect(216, 108));

// The functions the host calls on a desktop control, in the interface's order.
struct RawControlBehaviour {
  Word constructor, destructor, redraw, click, mouseDrag, mouseUp, gainedFocus, lostFocus,
      keyDown, open, close, backgroundIdle, drawOffscreen, setSpecialBackground,
      constantChanging, droppedNewInstance, mouseEnter, mouseExit, mouseMove, stateChanged,
      actionEvent, controlHandleGetter, mouseWheel, enableMenuItems, menuItemAction,
      acceptFocus, keyUp, redrawWithRects, unfilteredKeyDown, scaleFactorChanged,
      reserved2, reserved3;
};
static_assert(sizeof(RawControlBehaviour) == Expect(256, 128));
static_assert(offsetof(RawControlBehaviour, click) == Expect(24, 12));
static_assert(offsetof(RawControlBehaviour, controlHandleGetter) == Expect(168, 84));
static_assert(offsetof(RawControlBehaviour, redrawWithRects) == Expect(216, 108));
static_assert(offsetof(RawControlBehaviour, scaleFactorChanged) == Expect(232, 116));

struct RawMobileControlBehaviour {
  Word constructor, destructor, controlHandleGetter, redraw, pointerDown, pointerUp,
      pointerDrag;
  Word reserved[10];
};
static_assert(sizeof(RawMobileControlBehaviour) == Expect(136, 68));

// A desktop or a mobile control, to its newest fields; the two differ only in
// what `behaviour` points to.
struct RawControl {
  uint32_t version;
  const char* name;
  size_t dataSize;
  uint32_t flags;
  uint32_t toolbarPicture, toolbarDownPicture;
  uint32_t defaultWidth, defaultHeight;
  const RawProperty* properties;
  size_t propertyCount;
  const RawMethod* methods;
  size_t methodCount;
  const RawEvent* events;
  size_t eventCount;
  const void* behaviour;
  RBInteger forSystemUse;
  const RawEventInstance* eventInstances;
  size_t eventInstanceCount;
  const char* interfaces;
  const RawAttribute* attributes;
  size_t attributeCount;
  const RawConstant* constants;
  size_t constantCount;
  const RawProperty* sharedProperties;
  size_t sharedPropertyCount;
  const RawMethod* sharedMethods;
  size_t sharedMethodCount;
  const RawDelegate* delegates;
  size_t delegateCount;
  const RawEnum* enums;
  size_t enumCount;
};
static_assert(sizeof(RawControl) == Expect(232, 124));
static_assert(offsetof(RawControl, dataSize) == Expect(16, 8));
static_assert(offsetof(RawControl, flags) == Expect(24, 12));
static_assert(offsetof(RawControl, defaultWidth) == Expect(36, 24));
static_assert(offsetof(RawControl, properties) == Expect(48, 32));
static_assert(offsetof(RawControl, behaviour) == Expect(96, 56));
static_assert(offsetof(RawControl, forSystemUse) == Expect(104, 60));
static_assert(offsetof(RawControl, interfaces) == Expect(128, 72));
static_assert(offsetof(RawControl, constantCount) == Expect(160, 88));
static_assert(offsetof(RawControl, sharedProperties) == Expect(168, 92));
static_assert(offsetof(RawControl, enumCount) == Expect(224, 120));

struct RawInterface {
  uint32_t version;
  const char* name;
  const RawMethod* methods;
  size_t methodCount;
  const RawAttribute* attributes;
  size_t attributeCount;
};
static_assert(sizeof(RawInterface) == Expect(48, 24));
static_assert(offsetof(RawInterface, methods) == Expect(16, 8));
static_assert(offsetof(RawInterface, attributeCount) == Expect(40, 20));

// A module (a namespace), to its newest fields (flags, mobile controls).
struct RawModule {
  uint32_t version;
  const char* name;
  const RawMethod* methods;
  size_t methodCount;
  const RawConstant* constants;
  size_t constantCount;
  const RawProperty* properties;
  size_t propertyCount;
  const RawStructure* structures;
  size_t structureCount;
  const RawEnum* enums;
  size_t enumCount;
  const RawAttribute* attributes;
  size_t attributeCount;
  const RawDelegate* delegates;
  size_t delegateCount;
  const RawClass* const* classes;
  size_t classCount;
  const RawInterface* interfaces;
  size_t interfaceCount;
  const RawModule* const* modules;
  size_t moduleCount;
  const RawControl* const* controls;
  size_t controlCount;
  uint32_t flags;
  const RawControl* const* mobileControls;
  size_t mobileControlCount;
};
static_assert(sizeof(RawModule) == Expect(216, 108));
static_assert(offsetof(RawModule, methods) == Expect(16, 8));
static_assert(offsetof(RawModule, properties) == Expect(48, 24));
static_assert(offsetof(RawModule, structures) == Expect(64, 32));
static_assert(offsetof(RawModule, attributes) == Expect(96, 48));
static_assert(offsetof(RawModule, delegates) == Expect(112, 56));
static_assert(offsetof(RawModule, classes) == Expect(128, 64));
static_assert(offsetof(RawModule, interfaces) == Expect(144, 72));
static_assert(offsetof(RawModule, controls) == Expect(176, 88));
static_assert(offsetof(RawModule, flags) == Expect(192, 96));
static_assert(offsetof(RawModule, mobileControls) == Expect(200, 100));

// A database engine: a version, four bytes, then its functions.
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
static_assert(sizeof(RawDatabaseEngine) == Expect(216, 112));
static_assert(offsetof(RawDatabaseEngine, flags3) == 7);
static_assert(offsetof(RawDatabaseEngine, closeDatabase) == 8);
static_assert(offsetof(RawDatabaseEngine, lastErrorCode) == Expect(96, 52));
static_assert(offsetof(RawDatabaseEngine, executeSQL) == Expect(200, 104));

struct RawDatabaseTable {
  uint32_t version;
  RBInteger forSystemUse;
  Word closeTable, tableCursor;
};
static_assert(sizeof(RawDatabaseTable) == Expect(32, 16));
static_assert(offsetof(RawDatabaseTable, closeTable) == Expect(16, 8));

struct RawDatabaseCursor {
  uint32_t version;
  RBInteger forSystemUse;
  Word close, columnCount, columnName, rowCount, columnValue, releaseValue, nextRow, deleteRow,
      deleteAll, fieldKey, update, edit, previousRow, firstRow, lastRow, columnType, isBOF,
      isEOF, dummy10;
};
static_assert(sizeof(RawDatabaseCursor) == Expect(168, 84));
static_assert(offsetof(RawDatabaseCursor, close) == Expect(16, 8));
static_assert(offsetof(RawDatabaseCursor, isEOF) == Expect(152, 76));

using Lookup = void* (*)(const char*);
inline Lookup g_lookup = nullptr;

template <class F>
F Service(const char* name) {
  return g_lookup ? reinterpret_cast<F>(g_lookup(name)) : nullptr;
}

template <class F>
uintptr_t Fn(F* f) { return reinterpret_cast<uintptr_t>(f); }

template <class T, size_t N>
constexpr size_t CountOf(T (&)[N]) { return N; }

// The host's header at the start of every object; a class without a
// registered superclass has its data right after it.
inline constexpr size_t kObjectHeaderSize = 48;

// The class's own data in an instance: where the host placed it.
template <class Data, class Record>
Data* DataOf(void* instance, const Record& record) {
  return reinterpret_cast<Data*>(static_cast<char*>(instance) + record.forSystemUse);
}

inline void* NewString(const std::string& s) {
  auto build = Service<void* (*)(const char*, int)>("REALBuildString");
  return build ? build(s.data(), static_cast<int>(s.size())) : nullptr;
}

// Registers `record` with the named service, when the host offers it.
template <class Record>
void Register(const char* service, Record* record) {
  if (auto reg = Service<void (*)(Record*)>(service)) reg(record);
}

// The record version of the interface these fixtures are written for.
inline constexpr uint32_t kVersion = 13;

constexpr RawMethod Method(const char* declaration, uintptr_t function, uintptr_t setter = 0) {
  return {.function = function, .setter = setter, .declaration = declaration, .flags = 0x200};
}
constexpr RawProperty Property(const char* name, const char* type, uintptr_t getter,
                               uintptr_t setter, int32_t parameter = 0,
                               const char* group = nullptr) {
  return {.group = group, .name = name, .type = type, .flags = 0x202, .getter = getter,
          .setter = setter, .parameter = parameter};
}

}  // namespace sdkfixture

// The fixtures name the records fakehost::Raw*, as they always have; the name
// is only a spelling here and brings in nothing of the host's.
namespace fakehost = sdkfixture;
