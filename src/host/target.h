// The target as the host sees it, described once: every record, service and
// member signature of the module is written in these types.
//
// - The host word is pointer-sized: 8 bytes on x86-64 and arm64, 4 on 32-bit
//   x86 and ARM. Pointers, function pointers, counts, the data size and the
//   zero words of the records are host words.
// - The host's Integer is pointer-sized and signed, and so is every count.
// - A host object starts with a 48-byte header of the host's own on every
//   target; the plug-in's instance data follows it.
// - Every function that the host calls, and every service the module calls,
//   uses the target's default C convention (cdecl on 32-bit x86, AAPCS-VFP
//   on ARM, AAPCS64, System V or Microsoft x64): the caller cleans the stack.
//   A neutral stub therefore ignores whatever arguments it was given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cocoa {

using HostWord = uintptr_t;
using HostInteger = intptr_t;
using HostCount = intptr_t;

inline constexpr size_t kHostWordBytes = sizeof(HostWord);
inline constexpr bool kHost64 = kHostWordBytes == 8;
static_assert(kHostWordBytes == sizeof(void*) && (kHostWordBytes == 4 || kHostWordBytes == 8));

inline constexpr size_t kObjectHeaderBytes = 48;

// The bytes that follow a 32-bit field up to the next word: 4 on 64-bit
// targets, none on 32-bit ones. Always zero.
struct WordPadding {
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint32_t zero = 0;
#endif
};

// An offset or size in a record: the first value on 64-bit targets, the second on 32-bit.
constexpr size_t onTarget(size_t bytes64, size_t bytes32) { return kHost64 ? bytes64 : bytes32; }

}  // namespace cocoa
