/*
 * Backs the platform calls with the C library, flushing stderr so that even an unfinished line
 * appears at once.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace cocoa::platform {

void* GlobalAllocZeroed(size_t bytes) noexcept { return std::calloc(1, bytes); }
void GlobalRelease(void* block) noexcept { std::free(block); }
void DebugOutput(const char* line) noexcept {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

}  // namespace cocoa::platform
