// A plug-in module for plugin-host's calling forms. FormsQVX has properties
// whose getters and setters take the host's forms and keep what they are
// given: an instance getter (object, parameter) reads the slot that the
// record's parameter field names in the instance data, an instance setter
// (object, parameter, value) writes it, and shared properties keep their
// value in the module. A parameter that is not the record's own leaves the
// slot alone and reads as -1, so a caller that passes the value in the
// parameter's place is seen.
#include <cstdint>
#include <cstring>
#include <string>

#include "record_view.h"

using fakehost::RawClass;
using fakehost::RawMethod;
using fakehost::RawProperty;

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Lookup = void* (*)(const char*);
Lookup g_lookup = nullptr;

template <class F>
F Service(const char* name) {
  return g_lookup ? reinterpret_cast<F>(g_lookup(name)) : nullptr;
}

template <class F>
uint64_t Fn(F* f) { return reinterpret_cast<uint64_t>(f); }

// Parameters 101..106 name slots 1..6 of the instance data (8 bytes each).
constexpr int64_t kFirstParameter = 101;
constexpr int64_t kSlots = 6;

uint64_t* Slot(void* object, int64_t parameter) {
  if (parameter < kFirstParameter || parameter >= kFirstParameter + kSlots) return nullptr;
  return reinterpret_cast<uint64_t*>(static_cast<char*>(object) + 48 +
                                     8 * (parameter - kFirstParameter + 1));
}

template <class T>
T Read(void* object, int64_t parameter) {
  uint64_t* slot = Slot(object, parameter);
  if (!slot) return static_cast<T>(-1);
  T v;
  std::memcpy(&v, slot, sizeof v);
  return v;
}

template <class T>
void Write(void* object, int64_t parameter, T v) {
  if (uint64_t* slot = Slot(object, parameter)) {
    *slot = 0;
    std::memcpy(slot, &v, sizeof v);
  }
}

int64_t GetInteger(void* o, int64_t p) { return Read<int64_t>(o, p); }
void SetInteger(void* o, int64_t p, int64_t v) { Write(o, p, v); }
double GetDouble(void* o, int64_t p) { return Read<double>(o, p); }
void SetDouble(void* o, int64_t p, double v) { Write(o, p, v); }
float GetSingle(void* o, int64_t p) { return Read<float>(o, p); }
void SetSingle(void* o, int64_t p, float v) { Write(o, p, v); }
bool GetBoolean(void* o, int64_t p) { return Slot(o, p) && Read<bool>(o, p); }
void SetBoolean(void* o, int64_t p, bool v) { Write(o, p, v); }
uint32_t GetColor(void* o, int64_t p) { return Read<uint32_t>(o, p); }
void SetColor(void* o, int64_t p, uint32_t v) { Write(o, p, v); }
uint32_t GetUInt32(void* o, int64_t p) { return Read<uint32_t>(o, p); }
void SetUInt32(void* o, int64_t p, uint32_t v) { Write(o, p, v); }

int64_t g_sharedInteger = 0;
int64_t GetSharedInteger() { return g_sharedInteger; }
void SetSharedInteger(int64_t v) { g_sharedInteger = v; }
double g_sharedDouble = 0;
double GetSharedDouble() { return g_sharedDouble; }
void SetSharedDouble(double v) { g_sharedDouble = v; }
float g_sharedSingle = 0;
float GetSharedSingle() { return g_sharedSingle; }
void SetSharedSingle(float v) { g_sharedSingle = v; }

void Nothing(void*) {}

constexpr RawProperty Prop(const char* name, const char* type, uint64_t get, uint64_t set,
                           int64_t parameter = 0) {
  return {.name = name, .type = type, .flags = 0x202, .getter = get, .setter = set,
          .parameter = parameter};
}

RawProperty g_props[] = {
    Prop("Count", "Integer", Fn(GetInteger), Fn(SetInteger), 101),
    Prop("Ratio", "Double", Fn(GetDouble), Fn(SetDouble), 102),
    Prop("Scale", "Single", Fn(GetSingle), Fn(SetSingle), 103),
    Prop("Ready", "Boolean", Fn(GetBoolean), Fn(SetBoolean), 104),
    Prop("Tint", "Color", Fn(GetColor), Fn(SetColor), 105),
    Prop("Limit", "UInt32", Fn(GetUInt32), Fn(SetUInt32), 106),
};
RawProperty g_sharedProps[] = {
    Prop("SharedCount", "Integer", Fn(GetSharedInteger), Fn(SetSharedInteger)),
    Prop("SharedRatio", "Double", Fn(GetSharedDouble), Fn(SetSharedDouble)),
    Prop("SharedScale", "Single", Fn(GetSharedSingle), Fn(SetSharedSingle)),
};
RawMethod g_methods[] = {
    {.function = Fn(Nothing), .declaration = "Constructor", .flags = 0x200},
};

template <class T, size_t N>
constexpr int64_t Count(T (&)[N]) { return N; }

RawClass g_forms = {
    .version = 15,
    .name = "FormsQVX",
    .dataSize = 8 * (kSlots + 1),
    .properties = g_props,
    .propertyCount = Count(g_props),
    .methods = g_methods,
    .methodCount = Count(g_methods),
    .flags = 0x200,
    .sharedProperties = g_sharedProps,
    .sharedPropertyCount = Count(g_sharedProps),
    .last = fakehost::kAllOnes,
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  if (auto report = Service<void (*)(int32_t)>("RegisterPluginVersion")) report(13);
  g_forms.version = 13;
  if (auto reg = Service<void (*)(RawClass*)>("PluginRegisterClass")) reg(&g_forms);
}
