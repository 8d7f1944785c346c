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

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

// Reads the host word past the object header at `p` (an object's first word
// of data), where the compiler cannot see `p` to be nil; the address is
// computed as an integer, so that only the read itself is wrong.
[[gnu::noinline]] intptr_t ReadThrough(const volatile intptr_t* p) {
  return *reinterpret_cast<const volatile intptr_t*>(reinterpret_cast<uintptr_t>(p) +
                                                     kObjectHeaderSize);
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
    Property("Count", "Integer", Fn(GetCount), 0),
};
RawMethod g_methods[] = {
    Method("Twice(x as integer) as integer", Fn(Twice)),
    Method("Connect as Boolean", Fn(Connect)),
    Method("Poke(target As FaultQVX) As Integer", Fn(Poke)),
    Method("After as Integer", Fn(After)),
};
RawClass g_class = {
    .version = kVersion,
    .name = "FaultQVX",
    .dataSize = 8,
#ifdef FAULT_IN_CONSTRUCTOR
    .constructor = Fn(Construct),
#endif
    .properties = g_props,
    .propertyCount = CountOf(g_props),
    .methods = g_methods,
    .methodCount = CountOf(g_methods),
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
  Register("PluginRegisterClass", &g_class);
#endif
}
