// A Windows plug-in module that raises exceptions and handles them itself,
// in a static initialiser, in REALPluginMain and in a member, as a module
// may (a C++ throw caught by its own catch, a processor probe whose fault
// its own frame handler skips). None of them is a fault: each is handled by
// a frame of the module before it could reach the host. Built once per kind:
//   HANDLED_CXX      a C++ exception thrown and caught;
//   HANDLED_ACCESS   a read through nil (0x30), skipped by the frame handler
//                    of the function that makes it;
//   HANDLED_ILLEGAL  an undefined instruction (ud2, udf), skipped likewise.
// HandledQVX's "Handled" answers how many exceptions the module handled:
// one while it was loaded, one at start-up, one in this call: 3.
#include <cstdint>
#include <stdexcept>

#include "fixture_sdk.h"
#include "handled_probe.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

#if defined(HANDLED_CXX)
volatile int g_throw = 1;  // unknown to the compiler

[[gnu::noinline]] intptr_t Throws() {
  if (g_throw) throw std::runtime_error("handled by the module");
  return 0;
}
#endif

// One exception raised and handled by the module: 1 when it was handled.
intptr_t RaiseAndHandle() {
#if defined(HANDLED_CXX)
  try {
    return Throws();
  } catch (const std::runtime_error&) {
    return 1;
  }
#elif defined(HANDLED_ACCESS)
  return fixture_Probe(0, reinterpret_cast<const void*>(uintptr_t{0x30}));
#elif defined(HANDLED_ILLEGAL)
  return fixture_Probe(1, nullptr);
#else
#error "build with HANDLED_CXX, HANDLED_ACCESS or HANDLED_ILLEGAL"
#endif
}

intptr_t g_handled = 0;

struct HandlesWhenLoaded {
  HandlesWhenLoaded() { g_handled += RaiseAndHandle(); }
} g_handlesWhenLoaded;

intptr_t Handled(void*) { return g_handled += RaiseAndHandle(); }

RawMethod g_methods[] = {
    Method("Handled as Integer", Fn(Handled)),
};
RawClass g_class = {
    .version = kVersion,
    .name = "HandledQVX",
    .dataSize = 8,
    .methods = g_methods,
    .methodCount = CountOf(g_methods),
    .flags = 0x200,
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  g_handled += RaiseAndHandle();
  Register("PluginRegisterClass", &g_class);
}
