// The module's platform seam for the stress test, safe for many threads:
// debugger lines are collected under a lock, blocks come from calloc.
#include "platform_seam.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/platform.h"

namespace stress {
namespace {

std::mutex g_mutex;
std::map<std::string, int> g_lines;
std::atomic<int> g_lineCount{0};
std::atomic<int> g_liveBlocks{0};

}  // namespace

void ResetSeam() {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_lines.clear();
  g_lineCount = 0;
}

std::map<std::string, int> DebugLines() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_lines;
}

int DebugLineCount() { return g_lineCount.load(); }
int LiveBlocks() { return g_liveBlocks.load(); }

}  // namespace stress

namespace cocoa::platform {

void* GlobalAllocZeroed(size_t bytes) noexcept {
  void* block = std::calloc(1, bytes);
  if (block != nullptr) ++stress::g_liveBlocks;
  return block;
}

void GlobalRelease(void* block) noexcept {
  if (block != nullptr) --stress::g_liveBlocks;
  std::free(block);
}

void DebugOutput(const char* line) noexcept {
  std::lock_guard<std::mutex> hold(stress::g_mutex);
  ++stress::g_lines[line ? line : "(null line)"];
  ++stress::g_lineCount;
}

}  // namespace cocoa::platform
