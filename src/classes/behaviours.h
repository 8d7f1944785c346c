// The member behaviours shared by all seven classes: each answers the
// neutral value of its declared type. Every table entry of a kind names the
// same function. None of them throws into the host.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace cocoa {

void stubNothing() noexcept;
// The integer stubs answer 64 bits on every target: the whole result location.
uint64_t stubZero() noexcept;  // nil object, string or array; 0; the colour 0
bool stubFalse() noexcept;
int64_t stubMinusOne() noexcept;
double stubZeroDouble() noexcept;
HostArray stubEmptyStringArray() noexcept;
HostArray stubEmptyVariantArray() noexcept;
void constructorGuard(HostObject object) noexcept;
bool stubZeroColorComponents(HostObject object, float* red, float* green, float* blue,
                             float* alpha) noexcept;
bool stubZeroColorComponentsShared(float* red, float* green, float* blue, float* alpha) noexcept;

HostArray NewStringArray(HostInteger upperBound);
HostArray NewVariantArray(HostInteger upperBound);

// Instance data begins past the host's 48-byte object header; word n is the
// host word at 48 + n * kHostWordBytes.
inline constexpr size_t kInstanceDataOffset = kObjectHeaderBytes;
inline uintptr_t& instanceWord(HostObject object, int n) {
  return reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(object) + kInstanceDataOffset)[n];
}
inline constexpr int kInstanceHandleWord = 0;
inline constexpr int kHeldAccessoryViewWord = 4;

// Raises "UnsupportedOperationException" when the object already has a native handle.
void RefuseSecondConstruction(HostObject object);

}  // namespace cocoa
