// A plug-in module in the interface's record forms that registers a class and
// then a class extension of it: methods, a shared method, a computed property
// and a constant added to a class by name, with no data of their own.
#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

struct PlainData {
  int64_t value;
};
RawClass g_plain{};

void Construct(void* self) { DataOf<PlainData>(self, g_plain)->value = 21; }
intptr_t Get(void* self) { return static_cast<intptr_t>(DataOf<PlainData>(self, g_plain)->value); }
void Set(void* self, intptr_t v) { DataOf<PlainData>(self, g_plain)->value = v; }

// The extension's members reach the class's data through the class's record.
intptr_t Doubled(void* self) { return 2 * Get(self); }
intptr_t Plus(void* self, intptr_t x) { return Get(self) + x; }
intptr_t Halved(void* self, intptr_t) { return Get(self) / 2; }
void* Describe() { return NewString("extended"); }

RawMethod g_plainMethods[] = {Method("Value as Integer", Fn(Get), Fn(Set))};

RawMethod g_methods[] = {
    Method("Doubled as Integer", Fn(Doubled)),
    Method("Plus(x as Integer) as Integer", Fn(Plus)),
};
RawProperty g_props[] = {Property("Half", "Integer", Fn(Halved), 0)};
RawMethod g_sharedMethods[] = {Method("Describe as String", Fn(Describe))};
RawConstant g_constants[] = {{.declaration = "kFactor as Int32 = 2"}};

RawClass g_extension = {
    .version = kVersion, .name = "PlainQVX",
    .properties = g_props, .propertyCount = CountOf(g_props),
    .methods = g_methods, .methodCount = CountOf(g_methods),
    .constants = g_constants, .constantCount = CountOf(g_constants),
    .flags = 0x200,
    .sharedMethods = g_sharedMethods, .sharedMethodCount = CountOf(g_sharedMethods),
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  g_plain = {.version = kVersion, .name = "PlainQVX", .dataSize = sizeof(PlainData),
             .constructor = Fn(Construct), .methods = g_plainMethods,
             .methodCount = CountOf(g_plainMethods), .flags = 0x200};
  Register("PluginRegisterClass", &g_plain);
  Register("PluginRegisterClassExtension", &g_extension);
}
