/*
 * Backs the platform calls with Win32; without GMEM_MOVEABLE the block is fixed, so its handle is
 * the pointer itself.
 */
#include <windows.h>

#include "platform/platform.h"

namespace cocoa::platform {

void* GlobalAllocZeroed(size_t bytes) noexcept { return GlobalAlloc(GMEM_ZEROINIT, bytes); }
void GlobalRelease(void* block) noexcept { GlobalFree(static_cast<HGLOBAL>(block)); }
void DebugOutput(const char* line) noexcept { OutputDebugStringA(line); }

}  // namespace cocoa::platform
