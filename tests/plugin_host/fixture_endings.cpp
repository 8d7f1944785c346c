// A plug-in module that ends its run on purpose, in the phase and the way
// that the environment variable PH_ENDING names ("PHASE:HOW"), so that one
// module serves every row of plugin-host's tables of endings:
//   PHASE  load         a static initialiser, while the system loader runs it
//          start-up     REALPluginMain, after EndingQVX is registered
//          member       EndingQVX's "End" ("Before" and "After" answer)
//          unload       a static object's destructor, while the module is unloaded
//          unload-fini  a function of the module's finalisers (DT_FINI_ARRAY,
//                       a DLL's detach)
//   HOW    exit0, exit1, _exit0, _exit86   exit() or _exit() with that status
//          sigterm, raise-segv             raise() of that signal
//          abort                           abort()
//          fault                           a read through nil
//          loop                            never returns
//          fork                            fork(); both processes return (POSIX)
//          fork-spin                       fork(); the new process never returns (POSIX)
//          fork-loop                       fork(); neither process returns (POSIX)
// Without PH_ENDING it registers EndingQVX and does nothing else.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#else
#include <process.h>
#endif

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

volatile intptr_t* volatile g_nil = nullptr;
volatile int g_forever = 1;

bool Named(const char* phase) {
  const char* e = std::getenv("PH_ENDING");
  const size_t n = std::strlen(phase);
  return e && std::strncmp(e, phase, n) == 0 && e[n] == ':';
}

bool Is(const char* how) {
  const char* e = std::getenv("PH_ENDING");
  const char* colon = e ? std::strchr(e, ':') : nullptr;
  return colon && std::strcmp(colon + 1, how) == 0;
}

// Does what PH_ENDING says when it names `phase`.
void Act(const char* phase) {
  if (!Named(phase)) return;
  if (Is("exit0")) std::exit(0);
  if (Is("exit1")) std::exit(1);
  if (Is("_exit0")) _exit(0);
  if (Is("_exit86")) _exit(86);
  if (Is("sigterm")) std::raise(SIGTERM);
  if (Is("raise-segv")) std::raise(SIGSEGV);
  if (Is("abort")) std::abort();
  if (Is("fault"))
    g_forever = static_cast<int>(
        *reinterpret_cast<volatile intptr_t*>(reinterpret_cast<uintptr_t>(g_nil) + 16));
  if (Is("loop"))
    while (g_forever) g_forever = 1;
#ifndef _WIN32
  if (Is("fork")) (void)fork();
  if (Is("fork-spin") && fork() == 0)
    while (g_forever) g_forever = 1;
  if (Is("fork-loop")) {
    (void)fork();
    while (g_forever) g_forever = 1;
  }
#endif
}

struct AtLoad {
  AtLoad() { Act("load"); }
} g_atLoad;

struct AtUnload {
  ~AtUnload() { Act("unload"); }
} g_atUnload;

[[gnu::destructor]] void AtFini() { Act("unload-fini"); }

intptr_t Before(void*) { return 1; }
intptr_t End(void*) {
  Act("member");
  return 2;
}
intptr_t After(void*) { return 3; }

RawMethod g_methods[] = {
    Method("Before as Integer", Fn(Before)),
    Method("End as Integer", Fn(End)),
    Method("After as Integer", Fn(After)),
};
RawClass g_class = {
    .version = kVersion,
    .name = "EndingQVX",
    .dataSize = 8,
    .methods = g_methods,
    .methodCount = CountOf(g_methods),
    .flags = 0x200,
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  Register("PluginRegisterClass", &g_class);
  Act("start-up");
}
