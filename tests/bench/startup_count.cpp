// Start-up as an instruction count: loads the built module, runs its
// REALPluginMain against the minimal host, then the baseline loop over the
// records it registered. Run under valgrind --tool=callgrind
// --collect-atstart=no; each part is collected alone and dumped under its name.
#include <dlfcn.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>

#include "baseline.h"
#include "minimal_host.h"

namespace {
void* registerNothing(cocoa::ClassDefinition*) { return nullptr; }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE [HOST_VERSION]\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using Entry = void (*)(void* (*)(const char*));
  auto entry = reinterpret_cast<Entry>(dlsym(module, "REALPluginMain"));
  if (entry == nullptr) return 1;
  minimalhost::Reset(argc > 2 ? std::atof(argv[2]) : 2024.01);

  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  entry(minimalhost::Lookup);
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT("startup");

  const int registered = minimalhost::state.registered;
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  bench::BaselineStartUp(minimalhost::state.records, registered, registerNothing);
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT("baseline");

  std::printf("registered %d classes, %d look-ups\n", registered, minimalhost::state.lookups);
  return registered == 7 ? 0 : 1;
}
