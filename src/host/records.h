// Class-definition records as the host reads them: the natural C layout of
// the host's fields on every target (host/target.h), little-endian. Every
// record of the module is static data that the host may keep pointers into;
// registration rewrites a few fields in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/target.h"

namespace cocoa {

struct HostObjectRec;
struct HostStringRec;
struct HostArrayRec;
using HostObject = HostObjectRec*;  // nil is nullptr; one reference per returned handle
using HostString = HostStringRec*;
using HostArray = HostArrayRec*;
using TextEncoding = uint32_t;

// One function field of a record. The host calls each function with the
// signature its declaration implies, so the field holds any of the module's
// function types; a union keeps the tables constant-initialised (no casts).
// All bits set marks a property the host stores itself. Integer results are
// 64-bit on every target, so that a stub fills the whole result location of
// the widest type it serves (EAX:EDX on 32-bit x86, r0:r1 on ARM).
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
  void (*setObjectProperty)(HostObject, HostInteger, HostObject);
  void (*setColorProperty)(HostObject, HostInteger, uint32_t);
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
  constexpr HostFn(void (*f)(HostObject, HostInteger, HostObject)) : setObjectProperty(f) {}
  constexpr HostFn(void (*f)(HostObject, HostInteger, uint32_t)) : setColorProperty(f) {}
  constexpr HostFn(void (*f)(HostObject, float, float, float, float)) : setSingles(f) {}
  constexpr HostFn(bool (*f)(HostObject, float*, float*, float*, float*)) : singlesOut(f) {}
  constexpr HostFn(bool (*f)(float*, float*, float*, float*)) : sharedSinglesOut(f) {}
  constexpr HostFn(void (*f)(uint8_t)) : setByte(f) {}
  constexpr HostFn(uint8_t (*f)()) : byte(f) {}
};
static_assert(sizeof(HostFn) == kHostWordBytes);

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
static_assert(sizeof(AttributeDefinition) == onTarget(16, 8));
static_assert(offsetof(AttributeDefinition, name) == 0);
static_assert(offsetof(AttributeDefinition, value) == onTarget(8, 4));

// Instance and shared properties alike.
struct PropertyDefinition {
  HostWord zeroFirst;                      // nil
  const char* name;                        // static text
  const char* type;                        // host type name, static text
  uint32_t flags;                          // normalised at registration
  [[no_unique_address]] WordPadding flagsPadding;
  HostFn getter;                           // directField: host-stored
  HostFn setter;                           // nil: read-only
  HostInteger parameter;                   // directField: byte offset in the instance data
  HostWord zeroWords[3];
  HostCount attributeCount;
  const AttributeDefinition* attributes;   // nil when the count is 0
};
static_assert(sizeof(PropertyDefinition) == onTarget(96, 48));
static_assert(offsetof(PropertyDefinition, zeroFirst) == 0);
static_assert(offsetof(PropertyDefinition, name) == onTarget(8, 4));
static_assert(offsetof(PropertyDefinition, type) == onTarget(16, 8));
static_assert(offsetof(PropertyDefinition, flags) == onTarget(24, 12));
static_assert(offsetof(PropertyDefinition, getter) == onTarget(32, 16));
static_assert(offsetof(PropertyDefinition, setter) == onTarget(40, 20));
static_assert(offsetof(PropertyDefinition, parameter) == onTarget(48, 24));
static_assert(offsetof(PropertyDefinition, zeroWords) == onTarget(56, 28));
static_assert(offsetof(PropertyDefinition, attributeCount) == onTarget(80, 40));
static_assert(offsetof(PropertyDefinition, attributes) == onTarget(88, 44));

// Instance and shared methods alike.
struct MethodDefinition {
  HostFn function;           // never nil
  HostFn setter;             // only for getter-form declarations that can be assigned
  const char* declaration;   // host-language declaration, static text
  uint32_t flags;            // normalised at registration
  [[no_unique_address]] WordPadding flagsPadding;
  HostWord zeroWords[2];
};
static_assert(sizeof(MethodDefinition) == onTarget(48, 24));
static_assert(offsetof(MethodDefinition, function) == 0);
static_assert(offsetof(MethodDefinition, setter) == onTarget(8, 4));
static_assert(offsetof(MethodDefinition, declaration) == onTarget(16, 8));
static_assert(offsetof(MethodDefinition, flags) == onTarget(24, 12));
static_assert(offsetof(MethodDefinition, zeroWords) == onTarget(32, 16));

struct EventDefinition {
  const char* declaration;  // static text
  HostWord zeroWords[3];
};
static_assert(sizeof(EventDefinition) == onTarget(32, 16));
static_assert(offsetof(EventDefinition, declaration) == 0);
static_assert(offsetof(EventDefinition, zeroWords) == onTarget(8, 4));

struct ConstantDefinition {
  const char* declaration;  // "Name = value", static text
  HostWord zeroWords[4];
};
static_assert(sizeof(ConstantDefinition) == onTarget(40, 20));
static_assert(offsetof(ConstantDefinition, declaration) == 0);
static_assert(offsetof(ConstantDefinition, zeroWords) == onTarget(8, 4));

struct ClassDefinition {
  uint32_t version;                        // stamped at registration
  [[no_unique_address]] WordPadding versionPadding;              // not touched by the stamp
  const char* name;                        // static text
  const char* superName;                   // nil without a superclass
  HostWord dataSize;                       // rounded up to 16 at registration
  HostWord zeroAfterDataSize;
  HostFn constructor;                      // per new object, or nil
  HostFn destructor;                       // per destroyed object, or nil
  PropertyDefinition* properties;
  HostCount propertyCount;
  MethodDefinition* methods;
  HostCount methodCount;                   // shortened for older hosts in three classes
  EventDefinition* events;
  HostCount eventCount;
  HostWord zeroBeforeConstants[5];
  ConstantDefinition* constants;
  HostCount constantCount;
  uint32_t flags;                          // normalised at registration
  [[no_unique_address]] WordPadding flagsPadding;
  PropertyDefinition* sharedProperties;
  HostCount sharedPropertyCount;
  MethodDefinition* sharedMethods;
  HostCount sharedMethodCount;
  HostWord zeroBeforeLast[4];
  HostWord last;                           // host-defined; all ones in one class
};
static_assert(sizeof(ClassDefinition) == onTarget(240, 120));
static_assert(offsetof(ClassDefinition, version) == 0);
static_assert(offsetof(ClassDefinition, name) == onTarget(8, 4));
static_assert(offsetof(ClassDefinition, superName) == onTarget(16, 8));
static_assert(offsetof(ClassDefinition, dataSize) == onTarget(24, 12));
static_assert(offsetof(ClassDefinition, zeroAfterDataSize) == onTarget(32, 16));
static_assert(offsetof(ClassDefinition, constructor) == onTarget(40, 20));
static_assert(offsetof(ClassDefinition, destructor) == onTarget(48, 24));
static_assert(offsetof(ClassDefinition, properties) == onTarget(56, 28));
static_assert(offsetof(ClassDefinition, propertyCount) == onTarget(64, 32));
static_assert(offsetof(ClassDefinition, methods) == onTarget(72, 36));
static_assert(offsetof(ClassDefinition, methodCount) == onTarget(80, 40));
static_assert(offsetof(ClassDefinition, events) == onTarget(88, 44));
static_assert(offsetof(ClassDefinition, eventCount) == onTarget(96, 48));
static_assert(offsetof(ClassDefinition, zeroBeforeConstants) == onTarget(104, 52));
static_assert(offsetof(ClassDefinition, constants) == onTarget(144, 72));
static_assert(offsetof(ClassDefinition, constantCount) == onTarget(152, 76));
static_assert(offsetof(ClassDefinition, flags) == onTarget(160, 80));
static_assert(offsetof(ClassDefinition, sharedProperties) == onTarget(168, 84));
static_assert(offsetof(ClassDefinition, sharedPropertyCount) == onTarget(176, 88));
static_assert(offsetof(ClassDefinition, sharedMethods) == onTarget(184, 92));
static_assert(offsetof(ClassDefinition, sharedMethodCount) == onTarget(192, 96));
static_assert(offsetof(ClassDefinition, zeroBeforeLast) == onTarget(200, 100));
static_assert(offsetof(ClassDefinition, last) == onTarget(232, 116));

// Row makers: each table reads like its declaration list.
constexpr PropertyDefinition property(const char* name, const char* type, HostFn getter,
                                      HostFn setter = {}, HostInteger parameter = 0) {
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
constexpr HostCount countOf(T (&)[N]) { return static_cast<HostCount>(N); }

}  // namespace cocoa
