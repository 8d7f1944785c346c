// The few operating-system calls the module makes. Tests link their own
// implementation of this interface to observe and fail them.
#pragma once

#include <cstddef>

namespace cocoa::platform {

// A zero-filled block of the global heap (GlobalAlloc(GMEM_ZEROINIT) on
// Windows, calloc elsewhere), or null when no memory is available.
void* GlobalAllocZeroed(size_t bytes) noexcept;
void GlobalRelease(void* block) noexcept;

// One line to the debugger output (OutputDebugStringA on Windows, standard
// error elsewhere), as given: no line end is added.
void DebugOutput(const char* line) noexcept;

}  // namespace cocoa::platform
