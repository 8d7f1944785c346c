// The real operating-system seam: global-heap blocks come back zero-filled
// and are released, and a debugger line is written as given. Under Wine this
// runs GlobalAlloc, GlobalFree and OutputDebugStringA themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "runtime/strings.h"
#include "runtime/trace.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

TEST(RealPlatform, BlocksAreZeroFilledWritableAndReleased) {
  for (size_t n : {size_t{1}, size_t{802}, size_t{4096}, size_t{1} << 22}) {
    // Dirty the heap first, so that zero fill is not an accident of fresh pages.
    void* dirty = cocoa::platform::GlobalAllocZeroed(n);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xCD, n);
    cocoa::platform::GlobalRelease(dirty);

    void* block = cocoa::platform::GlobalAllocZeroed(n);
    ASSERT_NE(block, nullptr) << n;
    EXPECT_TRUE(AllZero(block, n)) << n << " bytes not zero-filled";
#if defined(_WIN32)
    EXPECT_GE(GlobalSize(block), n);
    EXPECT_EQ(GlobalFlags(block) & GMEM_DISCARDED, 0u);
#endif
    std::memset(block, 0x5A, n);
    cocoa::platform::GlobalRelease(block);
  }
}

TEST(RealPlatform, GlobalBlockOwnsOneBlock) {
  {
    cocoa::GlobalBlock none(0);
    EXPECT_EQ(none.get(), nullptr);
    cocoa::GlobalBlock negative(-5);
    EXPECT_EQ(negative.get(), nullptr);
  }
  cocoa::GlobalBlock block(4 * 300 + 2);
  ASSERT_NE(block.get(), nullptr);
  EXPECT_TRUE(AllZero(block.get(), 1202));
  block.release();
  EXPECT_EQ(block.get(), nullptr);
  block.release();  // a holder that holds nothing does nothing
}

#if defined(_WIN32)
// Reads debugger output the way a system-wide monitor does, through the
// DBWIN buffer: OutputDebugStringA copies the line there when no debugger is
// attached and signals that the data is ready.
class DebugMonitor {
 public:
  DebugMonitor() {
    bufferReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
    dataReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                  "DBWIN_BUFFER");
    if (mapping_ != nullptr) view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 4096);
  }
  ~DebugMonitor() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    for (HANDLE h : {mapping_, dataReady_, bufferReady_})
      if (h != nullptr) CloseHandle(h);
  }
  bool ready() const { return bufferReady_ && dataReady_ && view_; }
  // The line that `write` sends from this process. Other processes' lines
  // (test programs running beside this one write theirs too) are passed
  // over, and the buffer is handed on at once, so that ours can get in. The
  // deadline only keeps a broken monitor from hanging.
  template <class Write>
  std::string capture(Write write) {
    const DWORD self = GetCurrentProcessId();
    std::string line = "<no debugger output>";
    std::thread reader([&] {
      const ULONGLONG deadline = GetTickCount64() + 10000;
      for (ULONGLONG now; (now = GetTickCount64()) < deadline;) {
        if (WaitForSingleObject(dataReady_, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0)
          return;
        const auto* bytes = static_cast<const char*>(view_);
        DWORD pid;
        std::memcpy(&pid, bytes, sizeof pid);
        if (pid == self) {
          line.assign(bytes + sizeof pid, strnlen(bytes + sizeof pid, 4096 - sizeof pid));
          return;
        }
        SetEvent(bufferReady_);
      }
    });
    SetEvent(bufferReady_);
    write();
    reader.join();
    return line;
  }

 private:
  HANDLE bufferReady_ = nullptr, dataReady_ = nullptr, mapping_ = nullptr;
  void* view_ = nullptr;
};

TEST(RealPlatform, DebugLineWrittenAsGiven) {
  DebugMonitor monitor;
  ASSERT_TRUE(monitor.ready());
  EXPECT_EQ(monitor.capture([] { cocoa::platform::DebugOutput("QVX Debug: real platform line"); }),
            "QVX Debug: real platform line");
  EXPECT_EQ(monitor.capture([] { cocoa::TraceMessage("through the trace", 7u); }),
            "QVX Debug: through the trace 7");
}
#else
TEST(RealPlatform, DebugLineWrittenAsGiven) {
  testing::internal::CaptureStderr();
  cocoa::platform::DebugOutput("QVX Debug: real platform line");
  cocoa::TraceMessage("through the trace", 7u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVX Debug: real platform lineQVX Debug: through the trace 7");
}
#endif

}  // namespace
