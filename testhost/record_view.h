// The class-definition records as the host reads them: the natural C layout
// of the host's fields on the target this host is built for (pointer-sized
// words; 32-bit version and flags fields, padded to a word on 64-bit
// targets). Written from the host interface's layout and kept apart from the
// module's own declarations so that each checks the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fakehost {

using Word = uintptr_t;      // pointers, function addresses, sizes, zero words
using Count = intptr_t;      // table counts, the property parameter
inline constexpr Word kAllOnes = ~Word{0};
inline constexpr bool kWord64 = sizeof(Word) == 8;

// The bytes after a 32-bit field up to the next word; none on 32-bit targets.
struct Pad32 {
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint32_t bits = 0;
  bool zero() const { return bits == 0; }
#else
  bool zero() const { return true; }
#endif
};

// Expected offsets and sizes: 64-bit targets first, then 32-bit ones.
constexpr size_t At(size_t bytes64, size_t bytes32) { return kWord64 ? bytes64 : bytes32; }

struct RawAttribute {
  const char* name;
  const char* value;
};
static_assert(sizeof(RawAttribute) == At(16, 8));

struct RawProperty {
  Word zeroFirst;
  const char* name;
  const char* type;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  Word getter;     // function address; kAllOnes: stored by the host
  Word setter;     // 0: read-only
  Count parameter;
  Word zeroWords[3];
  Count attributeCount;
  const RawAttribute* attributes;
};
static_assert(sizeof(RawProperty) == At(96, 48));
static_assert(offsetof(RawProperty, flags) == At(24, 12));
static_assert(offsetof(RawProperty, getter) == At(32, 16));
static_assert(offsetof(RawProperty, parameter) == At(48, 24));
static_assert(offsetof(RawProperty, attributes) == At(88, 44));

struct RawMethod {
  Word function;
  Word setter;
  const char* declaration;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  Word zeroWords[2];
};
static_assert(sizeof(RawMethod) == At(48, 24));
static_assert(offsetof(RawMethod, declaration) == At(16, 8));
static_assert(offsetof(RawMethod, flags) == At(24, 12));

struct RawEvent {
  const char* declaration;
  Word zeroWords[3];
};
static_assert(sizeof(RawEvent) == At(32, 16));

struct RawConstant {
  const char* declaration;
  Word zeroWords[4];
};
static_assert(sizeof(RawConstant) == At(40, 20));

struct RawClass {
  uint32_t version;
  [[no_unique_address]] Pad32 versionPadding;
  const char* name;
  const char* superName;
  Word dataSize;
  Word zeroAfterDataSize;
  Word constructor;
  Word destructor;
  const RawProperty* properties;
  Count propertyCount;
  const RawMethod* methods;
  Count methodCount;
  const RawEvent* events;
  Count eventCount;
  Word zeroBeforeConstants[5];
  const RawConstant* constants;
  Count constantCount;
  uint32_t flags;
  [[no_unique_address]] Pad32 flagsPadding;
  const RawProperty* sharedProperties;
  Count sharedPropertyCount;
  const RawMethod* sharedMethods;
  Count sharedMethodCount;
  Word zeroBeforeLast[4];
  Word last;
};
static_assert(sizeof(RawClass) == At(240, 120));
static_assert(offsetof(RawClass, name) == At(8, 4));
static_assert(offsetof(RawClass, constructor) == At(40, 20));
static_assert(offsetof(RawClass, properties) == At(56, 28));
static_assert(offsetof(RawClass, zeroBeforeConstants) == At(104, 52));
static_assert(offsetof(RawClass, constants) == At(144, 72));
static_assert(offsetof(RawClass, flags) == At(160, 80));
static_assert(offsetof(RawClass, sharedProperties) == At(168, 84));
static_assert(offsetof(RawClass, last) == At(232, 116));

}  // namespace fakehost
