// The guard's call boundary on Windows: the frame just above the module's,
// whose frame handler (testhost_AtBoundary, guard.cpp) the system calls for
// an exception only after every frame below it, the module's among them,
// has declined it.
#pragma once

#ifdef _WIN32

namespace testhost {

// Calls fn(arg) inside the boundary frame.
void CallAtBoundary(void (*fn)(void*), void* arg);

// After a fault the guard jumps back over the boundary's frame: what the
// frame would have undone on its way out is undone here (on 32-bit x86 the
// thread's chain of handler records, which the module's frames may have
// lengthened, is cut back to what it was before the call).
void AfterJumpFromBoundary();

}  // namespace testhost

#endif
