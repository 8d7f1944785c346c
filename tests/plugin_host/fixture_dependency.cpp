// A module that needs a library of its own, which plugin-host cannot find:
// built once as that library (FIXTURE_DEPENDENCY_LIBRARY) and once as the
// module that imports it, linked without a path to it.
#include <cstdint>

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#define FIXTURE_IMPORT extern "C" __declspec(dllimport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#define FIXTURE_IMPORT extern "C"
#endif

#ifdef FIXTURE_DEPENDENCY_LIBRARY
FIXTURE_EXPORT int32_t FixtureDependencyValue() { return 13; }
#else
FIXTURE_IMPORT int32_t FixtureDependencyValue();

FIXTURE_EXPORT void REALPluginMain(void* (*lookup)(const char*)) {
  if (!lookup) return;
  if (auto report = reinterpret_cast<void (*)(int32_t)>(lookup("RegisterPluginVersion")))
    report(FixtureDependencyValue());
}
#endif
