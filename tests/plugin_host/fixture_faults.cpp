// Plug-in modules that fault on purpose, one phase each, for plugin-host's
// fault reports. Built three times:
//   FAULT_AT_LOAD     a static initialiser dereferences nil, so the module
//                     faults while the system loader runs it;
//   FAULT_AT_STARTUP  REALPluginMain calls its look-up function without
//                     checking it (a null look-up faults at once), registers
//                     FaultQVX, looks up three services no host of this kind
//                     offers, then calls RegisterPluginVersion without
//                     checking that it got it (withholding it faults there);
//   FAULT_IN_MEMBER   FaultQVX's members answer, look up a service that is
//                     not offered, and then "Poke" dereferences its nil
//                     object argument; "After" would come next;
//   FAULT_IN_CONSTRUCTOR  FaultQVX's class constructor, which the host runs
//                     for every new object, reads through nil.
#include <cstdint>
#include <initializer_list>

#include "sdk/record_view.h"

using fakehost::RawClass;
using fakehost::RawMethod;
using fakehost::RawProperty;

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Lookup = void* (*)(const char*);
Lookup g_lookup = nullptr;

template <class F>
uintptr_t Fn(F* f) { return reinterpret_cast<uintptr_t>(f); }

// Reads the host word 48 bytes past `p`, which the compiler cannot see to be nil;
// the address is computed as an integer, so that only the read itself is wrong.
[[gnu::noinline]] intptr_t ReadThrough(const volatile intptr_t* p) {
  return *reinterpret_cast<const volatile intptr_t*>(reinterpret_cast<uintptr_t>(p) + 48);
}

#ifdef FAULT_AT_LOAD
const volatile intptr_t* volatile g_nil = nullptr;
struct FaultsWhenLoaded {
  FaultsWhenLoaded() { value = ReadThrough(g_nil); }
  intptr_t value;
} g_faultsWhenLoaded;
#endif

intptr_t GetCount(void*, intptr_t) { return 42; }
intptr_t Twice(void*, intptr_t x) { return 2 * x; }
// Looks up a service at call time, through the look-up kept from start-up.
bool Connect(void*) { return g_lookup && g_lookup("FixtureDatabaseConnect") != nullptr; }
intptr_t Poke(void*, const volatile intptr_t* target) { return ReadThrough(target); }
intptr_t After(void*) { return 1; }
#ifdef FAULT_IN_CONSTRUCTOR
void Construct(void*) { ReadThrough(nullptr); }
#endif

RawProperty g_props[] = {
    {.name = "Count", .type = "Integer", .flags = 0x202, .getter = Fn(GetCount)},
};
RawMethod g_methods[] = {
    {.function = Fn(Twice), .declaration = "Twice(x as integer) as integer", .flags = 0x200},
    {.function = Fn(Connect), .declaration = "Connect as Boolean", .flags = 0x200},
    {.function = Fn(Poke), .declaration = "Poke(target As FaultQVX) As Integer", .flags = 0x200},
    {.function = Fn(After), .declaration = "After as Integer", .flags = 0x200},
};
RawClass g_class = {
    .version = 13,
    .name = "FaultQVX",
    .dataSize = 8,
#ifdef FAULT_IN_CONSTRUCTOR
    .constructor = Fn(Construct),
#endif
    .properties = g_props,
    .propertyCount = 1,
    .methods = g_methods,
    .methodCount = 4,
    .flags = 0x200,
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
#ifdef FAULT_AT_STARTUP
  auto version = reinterpret_cast<double (*)()>(lookup("REALGetRBVersion"));
  (void)version;
  reinterpret_cast<void (*)(RawClass*)>(lookup("PluginRegisterClass"))(&g_class);
  for (const char* name : {"FixtureRegisterModule", "FixtureRegisterDatabaseEngine",
                           "FixtureRegisterControl"})
    lookup(name);
  reinterpret_cast<void (*)(int32_t)>(lookup("RegisterPluginVersion"))(13);
#else
  if (!lookup) return;
  if (auto reg = reinterpret_cast<void (*)(RawClass*)>(lookup("PluginRegisterClass")))
    reg(&g_class);
#endif
}
