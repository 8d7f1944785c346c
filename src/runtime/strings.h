// Host strings from bytes in a given text encoding, along the paths each
// host version needs. UTF-16 and UTF-32 input always comes back as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/records.h"

namespace cocoa {

namespace encoding {
inline constexpr TextEncoding kMacRoman = 0x00000000;
inline constexpr TextEncoding kISOLatin1 = 0x00000201;
inline constexpr TextEncoding kWindowsLatin1 = 0x00000500;
inline constexpr TextEncoding kNone = 0x0000FFFF;
inline constexpr TextEncoding kASCII = 0x00000600;
inline constexpr TextEncoding kUTF8 = 0x08000100;
inline constexpr TextEncoding kREALTextEncodingUTF16 = 0x00000100;
inline constexpr TextEncoding kREALTextEncodingUTF32 = 0x0C000100;
}  // namespace encoding

// Below this many code points UTF-32 is converted in a local buffer.
inline constexpr int64_t kLocalUtf32Limit = 200;

HostString CString2RB(const char* text, TextEncoding encoding);
HostString REALBuildUnicodeString(const void* data, int64_t length, TextEncoding encoding);
HostString REALBuildUnicodeStringUTF16(const void* data, uint64_t length);
HostString REALBuildUnicodeStringUTF32(const void* data, int64_t length);

// Writes at most 2 * count + 1 units (the last a terminating zero) and
// returns the number written before the zero. Surrogate code points are
// dropped; values above U+10FFFF become U+FFFD.
size_t Utf32ToUtf16(const uint32_t* in, size_t count, uint16_t* out);

// Owns at most one zero-filled block of the global heap, released on every
// way out of the holder's scope.
class GlobalBlock {
 public:
  explicit GlobalBlock(int64_t bytes) noexcept;
  ~GlobalBlock();
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  void* get() const { return block_; }
  void release() noexcept;

 private:
  void* block_ = nullptr;
};

}  // namespace cocoa
