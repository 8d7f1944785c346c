// The exception services: an exception object raised, which the host keeps
// until it is taken, and a function called with its exceptions caught.
#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"

namespace fakehost::entries {

void raiseException(void* obj) {
  ENTER(Service::RuntimeRaiseException, s->describe(obj), );
  s->raise(obj);
}

// Calls fn(data); an exception the call raised is taken and answered (with
// the reference the host held), and the one pending before is kept.
void* callCatching(void (*fn)(void*), void* data) {
  ENTER(Service::PluginCallFunctionWithExceptionHandler, fn ? "fn" : "nil", nullptr);
  if (!fn) return nullptr;
  void* before = s->pending;
  s->pending = nullptr;
  fn(data);
  void* raised = s->pending;
  s->pending = before;
  return raised;
}

}  // namespace fakehost::entries
