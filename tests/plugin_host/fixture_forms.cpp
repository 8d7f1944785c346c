// A plug-in module for plugin-host's calling forms. FormsQVX has properties
// whose getters and setters take the host's forms and keep what they are
// given: an instance getter (object, parameter) reads the slot that the
// record's parameter field names in the instance data, an instance setter
// (object, parameter, value) writes it, and shared properties keep their
// value in the module. A parameter that is not the record's own leaves the
// slot alone and reads as -1, so a caller that passes the value in the
// parameter's place is seen.
// DeclarationsQVX has a method of every declaration form (ParamArray,
// Assigns, Optional, ByRef, ByVal, default values, arrays, narrow integers,
// any letter case); each notes what it received, and "Received as String",
// called last, answers the notes. One declaration holds a word that is not
// the host language's, which plugin-host must report and pass over.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

// Parameters 101..106 name slots 1..6 of the instance data (8 bytes each).
constexpr intptr_t kFirstParameter = 101;
constexpr intptr_t kSlots = 6;

uint64_t* Slot(void* object, intptr_t parameter) {
  if (parameter < kFirstParameter || parameter >= kFirstParameter + kSlots) return nullptr;
  return reinterpret_cast<uint64_t*>(static_cast<char*>(object) + kObjectHeaderSize +
                                     8 * (parameter - kFirstParameter + 1));
}

template <class T>
T Read(void* object, intptr_t parameter) {
  uint64_t* slot = Slot(object, parameter);
  if (!slot) return static_cast<T>(-1);
  T v;
  std::memcpy(&v, slot, sizeof v);
  return v;
}

template <class T>
void Write(void* object, intptr_t parameter, T v) {
  if (uint64_t* slot = Slot(object, parameter)) {
    *slot = 0;
    std::memcpy(slot, &v, sizeof v);
  }
}

intptr_t GetInteger(void* o, intptr_t p) { return Read<intptr_t>(o, p); }
void SetInteger(void* o, intptr_t p, intptr_t v) { Write(o, p, v); }
double GetDouble(void* o, intptr_t p) { return Read<double>(o, p); }
void SetDouble(void* o, intptr_t p, double v) { Write(o, p, v); }
float GetSingle(void* o, intptr_t p) { return Read<float>(o, p); }
void SetSingle(void* o, intptr_t p, float v) { Write(o, p, v); }
bool GetBoolean(void* o, intptr_t p) { return Slot(o, p) && Read<bool>(o, p); }
void SetBoolean(void* o, intptr_t p, bool v) { Write(o, p, v); }
uint32_t GetColor(void* o, intptr_t p) { return Read<uint32_t>(o, p); }
void SetColor(void* o, intptr_t p, uint32_t v) { Write(o, p, v); }
uint32_t GetUInt32(void* o, intptr_t p) { return Read<uint32_t>(o, p); }
void SetUInt32(void* o, intptr_t p, uint32_t v) { Write(o, p, v); }

intptr_t g_sharedInteger = 0;
intptr_t GetSharedInteger() { return g_sharedInteger; }
void SetSharedInteger(intptr_t v) { g_sharedInteger = v; }
double g_sharedDouble = 0;
double GetSharedDouble() { return g_sharedDouble; }
void SetSharedDouble(double v) { g_sharedDouble = v; }
float g_sharedSingle = 0;
float GetSharedSingle() { return g_sharedSingle; }
void SetSharedSingle(float v) { g_sharedSingle = v; }

void Nothing(void*) {}

std::string g_notes;
void Note(const std::string& what) { g_notes += (g_notes.empty() ? "" : " ") + what; }
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool Bind(void*, void* values) {
  Note(std::string("Bind:") + (values ? "array" : "nil"));
  return values != nullptr;
}
intptr_t Tally(void*, void* values) {
  Note(std::string("Tally:") + (values ? "array" : "nil"));
  return values ? 1 : 0;
}
void Put(void*, intptr_t index, double value) {
  Note("Put:" + std::to_string(index) + "=" + Num(value));
}
intptr_t Pick(void*, intptr_t count) {
  Note("Pick:" + std::to_string(count));
  return count;
}
double Scaled(void*, double x, double factor) {
  Note("Scaled:" + Num(x) + "*" + Num(factor));
  return x * factor;
}
intptr_t Swap(void*, intptr_t* a, intptr_t b) {
  Note("Swap:" + std::to_string(*a) + "," + std::to_string(b));
  const intptr_t old = *a;
  *a = b + 1;
  return old;
}
bool Greet(void*, void* name) {
  Note(std::string("Greet:") + (name ? "string" : "nil"));
  return name != nullptr;
}
bool Flags(void*, bool on = true, uint32_t mask = 0) {
  Note(std::string("Flags:") + (on ? "true" : "false") + "," + std::to_string(mask));
  return on;
}
// Answers -3 in its low 32 bits, garbage above them.
uintptr_t Mixed(void*, float* x, double y, intptr_t z) {
  Note("Mixed:" + Num(*x) + "," + Num(y) + "," + std::to_string(z));
  *x = 0.5f;
  return static_cast<uintptr_t>(0x12345678FFFFFFFDull);
}
void* Numbers(void*, intptr_t count) {
  Note("Numbers:" + std::to_string(count));
  auto create = Service<void* (*)(int32_t, intptr_t)>("RuntimeArrayCreateSingleDimBoundedArray");
  return create ? create(4, count - 1) : nullptr;
}
uintptr_t Small(void*) { return 0x1FF; }
uintptr_t Word16(void*) { return 0xABCD1234; }
void* Received(void*) { return NewString(g_notes); }

RawProperty g_props[] = {
    Property("Count", "Integer", Fn(GetInteger), Fn(SetInteger), 101),
    Property("Ratio", "Double", Fn(GetDouble), Fn(SetDouble), 102),
    Property("Scale", "Single", Fn(GetSingle), Fn(SetSingle), 103),
    Property("Ready", "Boolean", Fn(GetBoolean), Fn(SetBoolean), 104),
    Property("Tint", "Color", Fn(GetColor), Fn(SetColor), 105),
    Property("Limit", "UInt32", Fn(GetUInt32), Fn(SetUInt32), 106),
};
RawProperty g_sharedProps[] = {
    Property("SharedCount", "Integer", Fn(GetSharedInteger), Fn(SetSharedInteger)),
    Property("SharedRatio", "Double", Fn(GetSharedDouble), Fn(SetSharedDouble)),
    Property("SharedScale", "Single", Fn(GetSharedSingle), Fn(SetSharedSingle)),
};
RawMethod g_methods[] = {
    Method("Constructor", Fn(Nothing)),
};

RawMethod g_declarations[] = {
    Method("Bind(ParamArray values As Variant) As Boolean", Fn(Bind)),
    Method("Tally(values() As Integer) As Integer", Fn(Tally)),
    Method("Put(index As Integer, Assigns value As Double)", Fn(Put)),
    Method("Pick(Optional count As Integer) As Integer", Fn(Pick)),
    Method("Scaled(x As Double, factor As Double = 2.5) As Double", Fn(Scaled)),
    Method("Swap(ByRef a As Integer, ByVal b As Integer) As Integer", Fn(Swap)),
    Method("Greet(name As String = \"world\") As Boolean", Fn(Greet)),
    Method("Flags(on As Boolean = False, mask As UInt32 = &h10) As Boolean", Fn(Flags)),
    Method("MIXED(BYREF x AS single, byval Y as DOUBLE, OPTIONAL z As INTEGER = -4) AS int32",
           Fn(Mixed)),
    Method("Numbers(count As Integer) As Integer()", Fn(Numbers)),
    Method("Small As Int8", Fn(Small)),
    Method("Word16 As UInt16", Fn(Word16)),
    Method("Bad(Frob x As Integer)", Fn(Nothing)),
    Method("Received As String", Fn(Received)),
};
RawEvent g_events[] = {{.declaration = "Changed(ParamArray values As Variant)"}};

RawClass g_forms = {
    .version = 15,
    .name = "FormsQVX",
    .dataSize = 8 * (kSlots + 1),
    .properties = g_props,
    .propertyCount = CountOf(g_props),
    .methods = g_methods,
    .methodCount = CountOf(g_methods),
    .flags = 0x200,
    .sharedProperties = g_sharedProps,
    .sharedPropertyCount = CountOf(g_sharedProps),
};

RawClass g_declarationsClass = {
    .version = 15,
    .name = "DeclarationsQVX",
    .methods = g_declarations,
    .methodCount = CountOf(g_declarations),
    .events = g_events,
    .eventCount = CountOf(g_events),
    .flags = 0x200,
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  if (auto report = Service<void (*)(int32_t)>("RegisterPluginVersion")) report(kVersion);
  for (RawClass* c : {&g_forms, &g_declarationsClass}) {
    c->version = kVersion;
    Register("PluginRegisterClass", c);
  }
}
