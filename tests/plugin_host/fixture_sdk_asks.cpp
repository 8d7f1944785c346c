// A plug-in module in the interface's record forms that asks the framework
// for methods by prototype, as the glue's loaders do: two methods of an
// object (the first twice), a shared method of a class, a routine of an
// interface, and a global method whose prototype has no end within the
// host's bound. The host has none of them; Ask, called by the host, answers
// how many it got.
#include <cstring>
#include <string>

#include "fixture_sdk.h"

using namespace sdkfixture;

namespace {

using LoadObject = void* (*)(void*, const char*);
using LoadGlobal = void* (*)(const char*, const char*);
using LoadShared = void* (*)(void*, const char*);
using InterfaceRoutine = void* (*)(void*, const char*, const char*);

// Longer than any bound the host reads a name to, and without a NUL.
char g_unended[600];

void* Ask() {
  int got = 0;
  if (auto load = Service<LoadObject>("REALLoadObjectMethod")) {
    got += load(nullptr, "Append( s as String )") != nullptr;
    got += load(nullptr, "Remove( index as Integer ) as Boolean") != nullptr;
    got += load(nullptr, "Append( s as String )") != nullptr;
  }
  if (auto load = Service<LoadShared>("PluginLoadSharedMethod"))
    got += load(nullptr, "Parse( text as String ) as Integer") != nullptr;
  if (auto routine = Service<InterfaceRoutine>("GetInterfaceRoutine"))
    got += routine(nullptr, "Readable", "Read( count as Integer ) as String") != nullptr;
  std::memset(g_unended, 'A', sizeof g_unended);
  if (auto load = Service<LoadGlobal>("REALLoadGlobalMethod"))
    got += load(nullptr, g_unended) != nullptr;
  return NewString(std::to_string(got));
}

RawMethod g_methods[] = {Method("Ask as String", Fn(Ask))};
RawModule g_module = {.version = kVersion, .name = "AsksQVX", .methods = g_methods,
                      .methodCount = CountOf(g_methods)};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  Register("PluginRegisterModule", &g_module);
}
