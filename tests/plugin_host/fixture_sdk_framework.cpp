// A plug-in module in the interface's record forms that asks the framework
// for names, as the glue's loaders do: global methods (one the host knows,
// "LenB", and "MsgBox"), an object's method, and classes (FolderItem, which
// this host has not, one of its own, one nobody has). Ask, called by the host,
// asks for each and answers what it got, as letters: f a function,
// c a class, - nil.
#include <string>

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

using LoadGlobal = void* (*)(const char*, const char*);
using LoadObject = void* (*)(void*, const char*);
using ClassRef = void* (*)(const char*);

void* Ask() {
  std::string got;
  auto mark = [&](const void* p, char yes) { got += p ? yes : '-'; };
  if (auto load = Service<LoadGlobal>("REALLoadGlobalMethod")) {
    mark(load(nullptr, "LenB( s as String ) as Integer"), 'f');
    mark(load(nullptr, "MsgBox( s as String )"), 'f');
  }
  if (auto load = Service<LoadObject>("REALLoadObjectMethod"))
    mark(load(nullptr, "Append( s as String )"), 'f');
  if (auto ref = Service<ClassRef>("pluginObjectType")) {
    mark(ref("FolderItem"), 'c');
    mark(ref("AskerQVX"), 'c');
    mark(ref("NoSuchClassQVX"), 'c');
  }
  return NewString(got);
}

RawMethod g_methods[] = {Method("Ask as String", Fn(Ask))};
RawClass g_asker = {.version = kVersion, .name = "AskerQVX", .flags = 0x200};
RawModule g_module = {.version = kVersion, .name = "FrameworkQVX", .methods = g_methods,
                      .methodCount = CountOf(g_methods)};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  Register("PluginRegisterClass", &g_asker);
  Register("PluginRegisterModule", &g_module);
}
