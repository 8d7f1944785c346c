// Trace points done right and wrong, for the test of check_trace_guards.py:
// the check must report exactly the functions whose name says "Unguarded".
#include <cstdio>

#include "runtime/relaxed.h"

namespace cocoa {

constinit Relaxed<bool> traceEnabled = false;  // as the module holds its switch
volatile int sink;

__attribute__((noinline)) void TraceMessage(const char* text) { sink = text[0]; }
__attribute__((noinline)) void Work(int n) { sink = n; }

extern "C" {
void Guarded(int n) {
  if (traceEnabled) TraceMessage("guarded");
  Work(n);
}
void GuardedTwice(int n) {
  if (traceEnabled) TraceMessage("first");
  Work(n);
  if (traceEnabled && n > 3) TraceMessage("second");
}
void GuardedTail() {
  if (traceEnabled) TraceMessage("tail");
}
void UnguardedCall(int n) {
  Work(n);
  TraceMessage("always");
}
void UnguardedInverted() {
  if (!traceEnabled) TraceMessage("when off");
}
void UnguardedByOtherTest(int n) {
  if (n > 0) TraceMessage("not the switch");
}
}

}  // namespace cocoa
