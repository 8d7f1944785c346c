// Counters for the budgets: heap allocations of every kind made in this
// process while a window is open, and the module's calls of its platform seam.
#pragma once

#include <cstddef>

namespace budget {

struct Counts {
  long heap = 0;          // operator new and (natively) malloc, calloc, realloc
  long blocks = 0;        // platform::GlobalAllocZeroed
  long debugLines = 0;    // platform::DebugOutput
};

// Counting happens only while a window is open; the test framework's own
// allocations outside it are not counted.
class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  Counts counts() const;  // so far, in this window
};

// True when malloc and friends are counted too, not only operator new.
bool CountsMalloc();

// Counted at any time (the platform seam is called by the module only).
const Counts& Totals();
void ResetTotals();

}  // namespace budget
