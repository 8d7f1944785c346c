// Class-definition records as the host reads them: x86-64, little-endian,
// 8-byte words. Every record of the module is static data that the host may
// keep pointers into; registration rewrites a few fields in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cocoa {

struct HostObjectRec;
struct HostStringRec;
struct HostArrayRec;
using HostObject = HostObjectRec*;  // nil is nullptr; one reference per returned handle
using HostString = HostStringRec*;
using HostArray = HostArrayRec*;
using TextEncoding = uint32_t;

static_assert(sizeof(void*) == 8, "records are laid out for 64-bit targets");

// One function field of a record. The host calls each function with the
// signature its declaration implies, so the field holds any of the module's
// function types; a union keeps the tables constant-initialised (no casts).
// All bits set marks a property the host stores itself.
//
// The host calls an instance property's getter as (object, parameter) and its
// setter as (object, parameter, value), where parameter is the record's
// parameter field; a shared property's getter takes nothing and its setter
// (value). Getters that need neither trailing argument are declared without it.
union HostFn {
  uintptr_t bits;
  void (*nothing)();
  uint64_t (*word)();
  bool (*boolean)();
  int64_t (*integer)();
  double (*real)();
  HostArray (*array)();
  void (*onObject)(HostObject);
  HostObject (*objectOf)(HostObject);
  void (*setObjectProperty)(HostObject, int64_t, HostObject);
  void (*setColorProperty)(HostObject, int64_t, uint32_t);
  void (*setSingles)(HostObject, float, float, float, float);
  bool (*singlesOut)(HostObject, float*, float*, float*, float*);
  bool (*sharedSinglesOut)(float*, float*, float*, float*);
  void (*setByte)(uint8_t);
  uint8_t (*byte)();

  constexpr HostFn() : bits(0) {}
  constexpr explicit HostFn(uintptr_t b) : bits(b) {}
  constexpr HostFn(void (*f)()) : nothing(f) {}
  constexpr HostFn(uint64_t (*f)()) : word(f) {}
  constexpr HostFn(bool (*f)()) : boolean(f) {}
  constexpr HostFn(int64_t (*f)()) : integer(f) {}
  constexpr HostFn(double (*f)()) : real(f) {}
  constexpr HostFn(HostArray (*f)()) : array(f) {}
  constexpr HostFn(void (*f)(HostObject)) : onObject(f) {}
  constexpr HostFn(HostObject (*f)(HostObject)) : objectOf(f) {}
  constexpr HostFn(void (*f)(HostObject, int64_t, HostObject)) : setObjectProperty(f) {}
  constexpr HostFn(void (*f)(HostObject, int64_t, uint32_t)) : setColorProperty(f) {}
  constexpr HostFn(void (*f)(HostObject, float, float, float, float)) : setSingles(f) {}
  constexpr HostFn(bool (*f)(HostObject, float*, float*, float*, float*)) : singlesOut(f) {}
  constexpr HostFn(bool (*f)(float*, float*, float*, float*)) : sharedSinglesOut(f) {}
  constexpr HostFn(void (*f)(uint8_t)) : setByte(f) {}
  constexpr HostFn(uint8_t (*f)()) : byte(f) {}
};
static_assert(sizeof(HostFn) == 8);

inline constexpr HostFn directField{~uintptr_t{0}};  // the host reads and writes the field

inline constexpr uint32_t kStoredRecordVersion = 15;  // replaced at registration
inline constexpr uint32_t kClassFlags = 0x200;
inline constexpr uint32_t kMethodFlags = 0x200;
inline constexpr uint32_t kPropertyFlags = 0x202;

// A name and a value attached to a property.
struct AttributeDefinition {
  const char* name;   // static text
  const char* value;  // static text
};
static_assert(sizeof(AttributeDefinition) == 16);
static_assert(offsetof(AttributeDefinition, name) == 0);
static_assert(offsetof(AttributeDefinition, value) == 8);

// Instance and shared properties alike.
struct PropertyDefinition {
  uint64_t zero0;                          // nil
  const char* name;                        // static text
  const char* type;                        // host type name, static text
  uint32_t flags;                          // normalised at registration
  uint32_t zero28;
  HostFn getter;                           // directField: host-stored
  HostFn setter;                           // nil: read-only
  int64_t parameter;                       // directField: byte offset in the instance data
  uint64_t zero56[3];
  int64_t attributeCount;
  const AttributeDefinition* attributes;   // nil when the count is 0
};
static_assert(sizeof(PropertyDefinition) == 96);
static_assert(offsetof(PropertyDefinition, zero0) == 0);
static_assert(offsetof(PropertyDefinition, name) == 8);
static_assert(offsetof(PropertyDefinition, type) == 16);
static_assert(offsetof(PropertyDefinition, flags) == 24);
static_assert(offsetof(PropertyDefinition, zero28) == 28);
static_assert(offsetof(PropertyDefinition, getter) == 32);
static_assert(offsetof(PropertyDefinition, setter) == 40);
static_assert(offsetof(PropertyDefinition, parameter) == 48);
static_assert(offsetof(PropertyDefinition, zero56) == 56);
static_assert(offsetof(PropertyDefinition, attributeCount) == 80);
static_assert(offsetof(PropertyDefinition, attributes) == 88);

// Instance and shared methods alike.
struct MethodDefinition {
  HostFn function;           // never nil
  HostFn setter;             // only for getter-form declarations that can be assigned
  const char* declaration;   // host-language declaration, static text
  uint32_t flags;            // normalised at registration
  uint32_t zero28;
  uint64_t zero32[2];
};
static_assert(sizeof(MethodDefinition) == 48);
static_assert(offsetof(MethodDefinition, function) == 0);
static_assert(offsetof(MethodDefinition, setter) == 8);
static_assert(offsetof(MethodDefinition, declaration) == 16);
static_assert(offsetof(MethodDefinition, flags) == 24);
static_assert(offsetof(MethodDefinition, zero28) == 28);
static_assert(offsetof(MethodDefinition, zero32) == 32);

struct EventDefinition {
  const char* declaration;  // static text
  uint64_t zero8[3];
};
static_assert(sizeof(EventDefinition) == 32);
static_assert(offsetof(EventDefinition, declaration) == 0);
static_assert(offsetof(EventDefinition, zero8) == 8);

struct ConstantDefinition {
  const char* declaration;  // "Name = value", static text
  uint64_t zero8[4];
};
static_assert(sizeof(ConstantDefinition) == 40);
static_assert(offsetof(ConstantDefinition, declaration) == 0);
static_assert(offsetof(ConstantDefinition, zero8) == 8);

struct ClassDefinition {
  uint32_t version;                        // stamped at registration
  uint32_t zero4;
  const char* name;                        // static text
  const char* superName;                   // nil without a superclass
  uint64_t dataSize;                       // rounded up to 16 at registration
  uint64_t zero32;
  HostFn constructor;                      // per new object, or nil
  HostFn destructor;                       // per destroyed object, or nil
  PropertyDefinition* properties;
  int64_t propertyCount;
  MethodDefinition* methods;
  int64_t methodCount;                     // shortened for older hosts in three classes
  EventDefinition* events;
  int64_t eventCount;
  uint64_t zero104[5];
  ConstantDefinition* constants;
  int64_t constantCount;
  uint32_t flags;                          // normalised at registration
  uint32_t zero164;
  PropertyDefinition* sharedProperties;
  int64_t sharedPropertyCount;
  MethodDefinition* sharedMethods;
  int64_t sharedMethodCount;
  uint64_t zero200[4];
  uint64_t last;                           // host-defined; all ones in one class
};
static_assert(sizeof(ClassDefinition) == 240);
static_assert(offsetof(ClassDefinition, version) == 0);
static_assert(offsetof(ClassDefinition, zero4) == 4);
static_assert(offsetof(ClassDefinition, name) == 8);
static_assert(offsetof(ClassDefinition, superName) == 16);
static_assert(offsetof(ClassDefinition, dataSize) == 24);
static_assert(offsetof(ClassDefinition, zero32) == 32);
static_assert(offsetof(ClassDefinition, constructor) == 40);
static_assert(offsetof(ClassDefinition, destructor) == 48);
static_assert(offsetof(ClassDefinition, properties) == 56);
static_assert(offsetof(ClassDefinition, propertyCount) == 64);
static_assert(offsetof(ClassDefinition, methods) == 72);
static_assert(offsetof(ClassDefinition, methodCount) == 80);
static_assert(offsetof(ClassDefinition, events) == 88);
static_assert(offsetof(ClassDefinition, eventCount) == 96);
static_assert(offsetof(ClassDefinition, zero104) == 104);
static_assert(offsetof(ClassDefinition, constants) == 144);
static_assert(offsetof(ClassDefinition, constantCount) == 152);
static_assert(offsetof(ClassDefinition, flags) == 160);
static_assert(offsetof(ClassDefinition, zero164) == 164);
static_assert(offsetof(ClassDefinition, sharedProperties) == 168);
static_assert(offsetof(ClassDefinition, sharedPropertyCount) == 176);
static_assert(offsetof(ClassDefinition, sharedMethods) == 184);
static_assert(offsetof(ClassDefinition, sharedMethodCount) == 192);
static_assert(offsetof(ClassDefinition, zero200) == 200);
static_assert(offsetof(ClassDefinition, last) == 232);

// Row makers: each table reads like its declaration list.
constexpr PropertyDefinition property(const char* name, const char* type, HostFn getter,
                                      HostFn setter = {}, int64_t parameter = 0) {
  return {.name = name, .type = type, .flags = kPropertyFlags, .getter = getter,
          .setter = setter, .parameter = parameter};
}
constexpr MethodDefinition method(const char* declaration, HostFn function, HostFn setter = {}) {
  return {.function = function, .setter = setter, .declaration = declaration,
          .flags = kMethodFlags};
}
constexpr EventDefinition event(const char* declaration) { return {.declaration = declaration}; }
constexpr ConstantDefinition constant(const char* declaration) {
  return {.declaration = declaration};
}

template <class T, size_t N>
constexpr int64_t countOf(T (&)[N]) { return static_cast<int64_t>(N); }

}  // namespace cocoa
