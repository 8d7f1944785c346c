// Test seam for src/platform/platform.h. Blocks come from operator new with
// a guard area behind them, so that a write past the requested size is seen
// when the block is released.
#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/platform.h"

namespace fakeplatform {
namespace {

constexpr size_t kGuardBytes = 32;
constexpr uint8_t kGuardByte = 0xA5;

struct State {
  std::vector<std::string> lines;
  std::vector<size_t> sizes;
  std::vector<std::vector<uint8_t>> released;
  std::vector<std::string> problems;
  std::map<void*, size_t> live;   // block -> requested size
  std::vector<void*> freed;       // released blocks, kept allocated to catch a second release
  int allocs = 0;
  int releases = 0;
  int failNext = 0;

  // Blocks kept past their release are freed at exit, so leak checkers see none.
  ~State() {
    for (auto& [block, size] : live) delete[] static_cast<uint8_t*>(block);
    for (void* block : freed) delete[] static_cast<uint8_t*>(block);
  }
};

State& state() {
  static State s;
  return s;
}

void freeAll(State& s) {
  for (auto& [block, size] : s.live) delete[] static_cast<uint8_t*>(block);
  for (void* block : s.freed) delete[] static_cast<uint8_t*>(block);
  s.live.clear();
  s.freed.clear();
}

}  // namespace

void Reset() {
  State& s = state();
  freeAll(s);
  s = State{};
}

const std::vector<std::string>& Lines() { return state().lines; }
int AllocCount() { return state().allocs; }
int ReleaseCount() { return state().releases; }
int LiveBlocks() { return static_cast<int>(state().live.size()); }
const std::vector<size_t>& AllocSizes() { return state().sizes; }
void FailNextAllocations(int n) { state().failNext = n; }
const std::vector<std::vector<uint8_t>>& ReleasedContents() { return state().released; }
const std::vector<std::string>& Problems() { return state().problems; }

}  // namespace fakeplatform

namespace cocoa::platform {

using fakeplatform::kGuardByte;
using fakeplatform::kGuardBytes;

void* GlobalAllocZeroed(size_t bytes) noexcept {
  auto& s = fakeplatform::state();
  ++s.allocs;
  s.sizes.push_back(bytes);
  if (s.failNext > 0) {
    --s.failNext;
    return nullptr;
  }
  auto* block = new (std::nothrow) uint8_t[bytes + kGuardBytes];
  if (block == nullptr) return nullptr;
  std::memset(block, 0, bytes);  // the zero fill that GMEM_ZEROINIT promises
  std::memset(block + bytes, kGuardByte, kGuardBytes);
  s.live[block] = bytes;
  return block;
}

void GlobalRelease(void* block) noexcept {
  auto& s = fakeplatform::state();
  ++s.releases;
  auto it = s.live.find(block);
  if (it == s.live.end()) {
    const bool twice = std::find(s.freed.begin(), s.freed.end(), block) != s.freed.end();
    s.problems.push_back(twice ? "block released twice" : "release of a block never handed out");
    return;
  }
  auto* bytes = static_cast<uint8_t*>(block);
  const size_t size = it->second;
  s.released.emplace_back(bytes, bytes + size);
  for (size_t i = 0; i < kGuardBytes; ++i) {
    if (bytes[size + i] != kGuardByte) {
      s.problems.push_back("written past the end of a block of " + std::to_string(size) +
                           " bytes");
      break;
    }
  }
  s.live.erase(it);
  s.freed.push_back(block);
}

void DebugOutput(const char* line) noexcept {
  auto& s = fakeplatform::state();
  if (line == nullptr) {
    s.problems.push_back("null debug line");
    return;
  }
  s.lines.emplace_back(line);
}

}  // namespace cocoa::platform
