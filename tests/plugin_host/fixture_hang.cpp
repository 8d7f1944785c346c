// A plug-in module whose members misbehave in turn, for --exercise going on
// after each: HangQVX's "Before" answers, "Poke" reads through nil, "Spin"
// never returns, "Trap" executes a trap instruction, "After" answers, and
// the shared "Last" answers once the instance members are done.
#include <cstdint>

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

volatile intptr_t* volatile g_nil = nullptr;
volatile int g_forever = 1;

intptr_t Before(void*) { return 1; }
// Reads the first word of data of a nil object, past its header, on every target.
intptr_t Poke(void*) {
  return *reinterpret_cast<volatile intptr_t*>(reinterpret_cast<uintptr_t>(g_nil) +
                                               kObjectHeaderSize);
}
intptr_t Spin(void*) {
  intptr_t n = 0;
  while (g_forever) n = n + 1;
  return n;
}
intptr_t Trap(void*) {
  __builtin_trap();
}
intptr_t After(void*) { return 2; }
intptr_t Last() { return 3; }

RawMethod g_methods[] = {
    Method("Before as Integer", Fn(Before)),
    Method("Poke as Integer", Fn(Poke)),
    Method("Spin as Integer", Fn(Spin)),
    Method("Trap as Integer", Fn(Trap)),
    Method("After as Integer", Fn(After)),
};
RawMethod g_shared[] = {
    Method("Last as Integer", Fn(Last)),
};
RawClass g_class = {
    .version = kVersion,
    .name = "HangQVX",
    .dataSize = 8,
    .methods = g_methods,
    .methodCount = CountOf(g_methods),
    .flags = 0x200,
    .sharedMethods = g_shared,
    .sharedMethodCount = CountOf(g_shared),
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  Register("PluginRegisterClass", &g_class);
}
