// A plug-in module whose members misbehave in turn, for --exercise going on
// after each: HangQVX's "Before" answers, "Poke" reads through nil, "Spin"
// never returns, "Trap" executes a trap instruction, "After" answers, and
// the shared "Last" answers once the instance members are done.
#include <cstdint>

#include "sdk/record_view.h"

using fakehost::RawClass;
using fakehost::RawMethod;

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

template <class F>
uintptr_t Fn(F* f) { return reinterpret_cast<uintptr_t>(f); }

volatile intptr_t* volatile g_nil = nullptr;
volatile int g_forever = 1;

intptr_t Before(void*) { return 1; }
// Reads the word 48 bytes past nil on every target.
intptr_t Poke(void*) {
  return *reinterpret_cast<volatile intptr_t*>(reinterpret_cast<uintptr_t>(g_nil) + 48);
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
    {.function = Fn(Before), .declaration = "Before as Integer", .flags = 0x200},
    {.function = Fn(Poke), .declaration = "Poke as Integer", .flags = 0x200},
    {.function = Fn(Spin), .declaration = "Spin as Integer", .flags = 0x200},
    {.function = Fn(Trap), .declaration = "Trap as Integer", .flags = 0x200},
    {.function = Fn(After), .declaration = "After as Integer", .flags = 0x200},
};
RawMethod g_shared[] = {
    {.function = Fn(Last), .declaration = "Last as Integer", .flags = 0x200},
};
RawClass g_class = {
    .version = 13,
    .name = "HangQVX",
    .dataSize = 8,
    .methods = g_methods,
    .methodCount = 5,
    .flags = 0x200,
    .sharedMethods = g_shared,
    .sharedMethodCount = 1,
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(void* (*lookup)(const char*)) {
  if (!lookup) return;
  if (auto reg = reinterpret_cast<void (*)(RawClass*)>(lookup("PluginRegisterClass")))
    reg(&g_class);
}
