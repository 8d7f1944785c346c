// The class-definition records as the host reads them: plain words at fixed
// offsets, written from the host interface's layout and kept apart from the
// module's own declarations so that each checks the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fakehost {

inline constexpr uint64_t kAllOnes = ~uint64_t{0};

struct RawAttribute {
  const char* name;
  const char* value;
};
static_assert(sizeof(RawAttribute) == 16);

struct RawProperty {
  uint64_t w0;
  const char* name;
  const char* type;
  uint32_t flags;
  uint32_t z28;
  uint64_t getter;     // function address; kAllOnes: stored by the host
  uint64_t setter;     // 0: read-only
  int64_t parameter;
  uint64_t z56[3];
  int64_t attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawProperty) == 96);
static_assert(offsetof(RawProperty, getter) == 32 && offsetof(RawProperty, attributes) == 88);

struct RawMethod {
  uint64_t function;
  uint64_t setter;
  const char* declaration;
  uint32_t flags;
  uint32_t z28;
  uint64_t z32[2];
};
static_assert(sizeof(RawMethod) == 48);
static_assert(offsetof(RawMethod, declaration) == 16 && offsetof(RawMethod, flags) == 24);

struct RawEvent {
  const char* declaration;
  uint64_t z8[3];
};
static_assert(sizeof(RawEvent) == 32);

struct RawConstant {
  const char* declaration;
  uint64_t z8[4];
};
static_assert(sizeof(RawConstant) == 40);

struct RawClass {
  uint32_t version;
  uint32_t z4;
  const char* name;
  const char* superName;
  uint64_t dataSize;
  uint64_t z32;
  uint64_t constructor;
  uint64_t destructor;
  const RawProperty* properties;
  int64_t propertyCount;
  const RawMethod* methods;
  int64_t methodCount;
  const RawEvent* events;
  int64_t eventCount;
  uint64_t z104[5];
  const RawConstant* constants;
  int64_t constantCount;
  uint32_t flags;
  uint32_t z164;
  const RawProperty* sharedProperties;
  int64_t sharedPropertyCount;
  const RawMethod* sharedMethods;
  int64_t sharedMethodCount;
  uint64_t z200[4];
  uint64_t last;
};
static_assert(sizeof(RawClass) == 240);
static_assert(offsetof(RawClass, constructor) == 40 && offsetof(RawClass, properties) == 56);
static_assert(offsetof(RawClass, constants) == 144 && offsetof(RawClass, flags) == 160);
static_assert(offsetof(RawClass, sharedProperties) == 168 && offsetof(RawClass, last) == 232);

}  // namespace fakehost
