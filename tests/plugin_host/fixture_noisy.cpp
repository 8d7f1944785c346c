// A module that prints to its standard output in every way a library can:
// through the C runtime's stdout, through descriptor 1 itself and, on
// Windows, through the process's standard output handle. It does so while
// the system loader runs its initialisers, in its start-up and in a member
// ("Speak"), each time with a line that starts "noise:", as a module does
// that reports a missing library of its own on standard output. None of it
// may reach plugin-host's report.
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

void Noise(const char* when) {
  std::printf("noise: %s, through stdout\n", when);
  std::fflush(stdout);
  char line[96];
  std::snprintf(line, sizeof line, "noise: %s, through descriptor 1\n", when);
#ifdef _WIN32
  _write(1, line, static_cast<unsigned>(std::strlen(line)));
  std::snprintf(line, sizeof line, "noise: %s, through the standard output handle\n", when);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::strlen(line)),
            &written, nullptr);
#else
  const ssize_t written = write(1, line, std::strlen(line));
  (void)written;
#endif
}

struct NoisyWhenLoaded {
  NoisyWhenLoaded() { Noise("loading"); }
} g_noisyWhenLoaded;

intptr_t Speak(void*) {
  Noise("in a member");
  return 7;
}

RawMethod g_methods[] = {
    Method("Speak as Integer", Fn(Speak)),
};
RawClass g_class = {
    .version = kVersion,
    .name = "NoisyQVX",
    .dataSize = 8,
    .methods = g_methods,
    .methodCount = CountOf(g_methods),
    .flags = 0x200,
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  Noise("at start-up");
  Register("PluginRegisterClass", &g_class);
}
