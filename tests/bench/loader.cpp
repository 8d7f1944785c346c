// A Windows program that does what a host does on load: LoadLibrary the
// module, find REALPluginMain and run start-up against the minimal host.
// Timed as a whole process under Wine, once with the module and once with
// an empty DLL.
#include <windows.h>

#include <cstdio>

#include "minimal_host.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE.dll\n", argv[0]);
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  using Entry = void (*)(void* (*)(const char*));
  auto entry = reinterpret_cast<Entry>(GetProcAddress(module, "REALPluginMain"));
  if (entry == nullptr) return 1;
  minimalhost::Reset(2024.01);
  entry(minimalhost::Lookup);
  std::printf("registered %d\n", minimalhost::state.registered);
  FreeLibrary(module);
  return 0;
}
