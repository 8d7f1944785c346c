// A small plug-in module for the command-line tests of plugin-host. It
// registers FixtureQVX, whose members answer known values of every calling
// class and note what their setters receive (a shared Boolean keeps what it
// is assigned), and FixtureChildQVX, a subclass whose "Constructor" refuses
// an object that already holds a handle.
// Built with FIXTURE_BROKEN it registers BrokenQVX instead: records with nil
// texts, an implausible count, a count without its table, interfaces that
// point at nothing, a malformed declaration and constant,
// a pointer result that is no host handle and a leaked string.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

// What the setters received, in the order they ran.
std::string g_received;
void Note(const char* name, const std::string& value) {
  g_received += std::string(g_received.empty() ? "" : " ") + name + "=" + value;
}
std::string HexText(uintptr_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

void Nothing(void*) {}
// Instance property setters take the host's form (object, parameter, value);
// getters ignore the parameter that follows the object.
intptr_t GetCount(void*) { return 42; }
void SetCount(void*, intptr_t, intptr_t v) { Note("Count", std::to_string(v)); }
double GetRatio(void*) { return 0.25; }
void SetRatio(void*, intptr_t, double v) { Note("Ratio", std::to_string(v)); }
float GetScale(void*) { return 1.75f; }
void SetScale(void*, intptr_t, float v) { Note("Scale", std::to_string(v)); }
// A Boolean answer with garbage above its byte: only the byte counts.
uintptr_t GetReady(void*) { return static_cast<uintptr_t>(0xABCD00000000FF01ull); }
// Reads the whole register of a Boolean argument, to show what the caller put there.
void SetReady(void*, intptr_t, uintptr_t v) { Note("Ready", HexText(v)); }
void* GetName(void*) { return NewString("fixture name"); }
void SetName(void*, intptr_t, void* s) { Note("Name", s ? "string" : "nil"); }
uint32_t GetTint(void*) { return 0x00FF8000; }
void SetTint(void*, intptr_t, uint32_t v) { Note("Tint", HexText(v)); }
uint32_t GetLimit(void*) { return 0xFFFFFFFFu; }

intptr_t Twice(void*, intptr_t x) { return 2 * x; }
double Half(void*, double x) { return x / 2; }
// Positional weights make every argument visible in the answer; wrong UInt32
// or Color values give -1.
double Mix(void*, intptr_t a, float b, double c, bool d, uint32_t e, uint32_t f) {
  if (e != 0xFFFFFFFFu || f != 0x00336699u) return -1;
  return static_cast<double>(a) * 1000 + static_cast<double>(b) * 100 + c * 10 + (d ? 1 : 0);
}
bool Components(float* r, float* g, float* b, float* a) {
  if (*r != 9.5f || *g != 9.5f || *b != 9.5f || *a != 9.5f) return false;
  *r = 0.5f, *g = 0.25f, *b = 0.125f, *a = 1.0f;
  return true;
}
bool ObjectComponents(void*, float* r, float* g, float* b, float* a) {
  return Components(r, g, b, a);
}
void* Label(void*) { return NewString("fixture"); }
void* Items(void*) {
  auto create = Service<void* (*)(int32_t, intptr_t)>("RuntimeArrayCreateSingleDimBoundedArray");
  return create ? create(3, 2) : nullptr;
}
// Raises a RuntimeException with `text` as its message and error number 5.
void Raise(const char* text) {
  auto make = Service<void* (*)(const char*)>("PluginNewInstance");
  auto setString = Service<uint8_t (*)(void*, const char*, void*)>("REALSetPropValueString");
  auto setInteger = Service<uint8_t (*)(void*, const char*, intptr_t)>("REALSetPropValueInteger");
  auto raise = Service<void (*)(void*)>("RuntimeRaiseException");
  auto unlockObject = Service<void (*)(void*)>("REALUnlockObject");
  auto unlockString = Service<void (*)(void*)>("REALUnlockString");
  void* e = make ? make("RuntimeException") : nullptr;
  if (!e || !setString || !setInteger || !raise || !unlockObject || !unlockString) return;
  void* message = NewString(text);
  setString(e, "Message", message);
  setInteger(e, "ErrorNumber", 5);
  raise(e);
  unlockObject(e);
  unlockString(message);
}
void Fail(void*) { Raise("fixture failure"); }
// Refuses a second construction: word 0 of the instance data is the handle.
void Guard(void* object) {
  uintptr_t handle = 0;
  std::memcpy(&handle, static_cast<char*>(object) + kObjectHeaderSize, sizeof handle);
  if (handle) Raise("already constructed");
}
bool GetEnabled(void*) { return false; }
void SetEnabled(void*, bool v) { Note("Enabled", v ? "true" : "false"); }
void* Received(void*) { return NewString(g_received); }

intptr_t g_shared = 99;
intptr_t GetShared() { return g_shared; }
void SetShared(intptr_t v) { Note("Shared", std::to_string(v)); }
intptr_t Sum(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g) {
  return a + b + c + d + e + f + g;
}
void* MakeNil() { return nullptr; }
// A class-wide switch that keeps what is assigned.
bool g_switch = false;
bool GetSwitch() { return g_switch; }
void SetSwitch(bool v) { g_switch = v; }
bool SwitchNow() { return g_switch; }

#ifndef FIXTURE_BROKEN

RawProperty g_props[] = {
    Property("Count", "Integer", Fn(GetCount), Fn(SetCount)),
    Property("Ratio", "Double", Fn(GetRatio), Fn(SetRatio)),
    Property("Scale", "Single", Fn(GetScale), Fn(SetScale)),
    Property("Ready", "Boolean", Fn(GetReady), Fn(SetReady)),
    Property("Name", "String", Fn(GetName), Fn(SetName)),
    Property("Tint", "Color", Fn(GetTint), Fn(SetTint)),
    Property("Limit", "UInt32", Fn(GetLimit), 0),
    Property("Handle", "Integer", kAllOnes, kAllOnes),
};
RawMethod g_methods[] = {
    Method("Constructor", Fn(Nothing)),
    Method("Twice(x as integer) as integer", Fn(Twice)),
    Method("Half(x as double) as double", Fn(Half)),
    Method("Mix(a as integer, b as single, c as double, d as boolean, e as UInt32, "
           "f as color) as double",
           Fn(Mix)),
    Method("Components(byref r as single, byref g as single, byref b as single, "
           "byref a as single) as boolean",
           Fn(ObjectComponents)),
    Method("Label as string", Fn(Label)),
    Method("Items as string()", Fn(Items)),
    Method("Fail", Fn(Fail)),
    Method("Enabled as boolean", Fn(GetEnabled), Fn(SetEnabled)),
    Method("Received as String", Fn(Received)),
};
RawEvent g_events[] = {{.declaration = "Changed(value as integer)"}};
RawConstant g_constants[] = {
    {.declaration = "kOne = 1"},
    {.declaration = "kMask = &h0000ffff"},
    {.declaration = "kNeg = -1"},
};
RawProperty g_sharedProps[] = {
    Property("Shared", "Integer", Fn(GetShared), Fn(SetShared)),
    Property("Switch", "Boolean", Fn(GetSwitch), Fn(SetSwitch)),
};
RawMethod g_sharedMethods[] = {
    Method("Sum(a as integer, b as integer, c as integer, d as integer, e as integer, "
           "f as integer, g as integer) as integer",
           Fn(Sum)),
    Method("Make as FixtureQVX", Fn(MakeNil)),
    Method("SharedComponents(byref r as single, byref g as single, byref b as single, "
           "byref a as single) as boolean",
           Fn(Components)),
    Method("SwitchNow as boolean", Fn(SwitchNow)),
};

RawClass g_fixture = {
    .version = 15,
    .name = "FixtureQVX",
    .dataSize = 8,
    .constructor = Fn(Nothing),
    .destructor = Fn(Nothing),
    .properties = g_props,
    .propertyCount = CountOf(g_props),
    .methods = g_methods,
    .methodCount = CountOf(g_methods),
    .events = g_events,
    .eventCount = CountOf(g_events),
    .constants = g_constants,
    .constantCount = CountOf(g_constants),
    .flags = 0x200,
    .sharedProperties = g_sharedProps,
    .sharedPropertyCount = CountOf(g_sharedProps),
    .sharedMethods = g_sharedMethods,
    .sharedMethodCount = CountOf(g_sharedMethods),
};

RawMethod g_childMethods[] = {
    Method("Twice(x as integer) as integer", Fn(Twice)),
    Method("Constructor", Fn(Guard)),
};
RawClass g_child = {
    .version = 15,
    .name = "FixtureChildQVX",
    .superName = "FixtureQVX",
    .methods = g_childMethods,
    .methodCount = CountOf(g_childMethods),
    .flags = 0x200,
};
RawClass* g_classes[] = {&g_fixture, &g_child};

#else  // FIXTURE_BROKEN

void* NotAHandle(void*) { return reinterpret_cast<void*>(uintptr_t{0x1234}); }
void Leak(void*) { NewString("leaked"); }

RawProperty g_props[] = {
    Property(nullptr, "Integer", Fn(GetCount), 0),
    // Choices counted but not given: a host would read them from nil.
    {.name = "Dirty", .type = "Integer", .flags = 0x202, .getter = Fn(GetCount), .enumCount = 2},
};
RawMethod g_methods[] = {
    Method("Oops(x as", Fn(Twice)),
    Method("Bogus as string", Fn(NotAHandle)),
    Method("Leak", Fn(Leak)),
    // Results of the wrong kind: on 32-bit x86 a Double left on the x87
    // stack, and a Double popped that was never pushed.
    Method("Unbalanced as integer", Fn(Half)),
    Method("Unpushed as double", Fn(Leak)),
};
RawConstant g_constants[] = {{.declaration = "kBad as Int8 = 300"}};
RawClass g_broken = {
    .version = 15,
    .name = "BrokenQVX",
    .constructor = Fn(Nothing),
    .properties = g_props,
    .propertyCount = CountOf(g_props),
    .methods = g_methods,
    .methodCount = CountOf(g_methods),
    .events = reinterpret_cast<const RawEvent*>(g_props),
    .eventCount = 200000,
    .interfaces = reinterpret_cast<const char*>(uintptr_t{7}),  // no text there
    .constants = g_constants,
    .constantCount = CountOf(g_constants),
    .flags = 0x200,
};
RawClass* g_classes[] = {&g_broken};

#endif

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  auto version = Service<double (*)()>("REALGetRBVersion");
  const double host = version ? version() : 0.0;
  const uint32_t stamp = host >= 2013.04 ? 13 : 9;
  if (auto report = Service<void (*)(int32_t)>("RegisterPluginVersion")) report(stamp);
  for (RawClass* c : g_classes) {
    c->version = stamp;
    Register("PluginRegisterClass", c);
  }
}
