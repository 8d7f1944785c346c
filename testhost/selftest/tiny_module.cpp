// A minimal module for the loader checks: its entry point counts its own
// calls in static data (so a fresh instance starts at 0) and reports the
// count to the host as the plug-in version.
#include <cstdint>

#ifdef _WIN32
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
int calls = 0;
}

EXPORT void REALPluginMain(void* (*lookup)(const char*)) {
  auto report = reinterpret_cast<void* (*)(int32_t)>(lookup("RegisterPluginVersion"));
  if (report) report(++calls);
}
