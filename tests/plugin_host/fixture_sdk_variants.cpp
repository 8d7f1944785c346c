// A plug-in module in the interface's record forms that makes Variants the
// way the glue's REALNewVariant... functions do, through the host's variant
// services in their C forms, and reads them back through the property
// getters and PluginStructureFromVariant. Each Make member answers one
// variant; Read answers, as one line, what the getters said of a few; Back,
// what a structure variant gave back. Every variant and string it reads is
// released again.
#include <cstdint>
#include <cstring>
#include <string>

#include "fixture_sdk.h"

using namespace sdkfixture;

namespace {

template <class T>
void* Make(const char* service, T value) {
  auto make = Service<void* (*)(T)>(service);
  return make ? make(value) : nullptr;
}

// A variant of a new string (or text), which keeps its own reference to it.
void* Holding(const char* service, void* str, const char* unlocking = "REALUnlockString") {
  void* v = Make<void*>(service, str);
  if (auto unlock = Service<void (*)(void*)>(unlocking); unlock && str) unlock(str);
  return v;
}

void* MakeString() { return Holding("StringToVariant", NewString("plain")); }
void* MakeInteger() { return Make<RBInteger>("IntegerToVariant", -42); }
void* MakeInt32() { return Make<int32_t>("Int32ToVariant", -7); }
void* MakeInt64() { return Make<int64_t>("Int64ToVariant", int64_t{1} << 40); }
void* MakeUInt32() { return Make<uint32_t>("UInt32ToVariant", 4000000000u); }
void* MakeUInt64() { return Make<uint64_t>("UInt64ToVariant", 5); }
void* MakeDouble() { return Make<double>("DoubleToVariant", 2.75); }
void* MakeSingle() { return Make<float>("SingleToVariant", 0.5f); }
void* MakeBoolean() { return Make<int8_t>("BooleanToVariant", 1); }
void* MakeColor() { return Make<uint32_t>("ColorToVariant", 0x336699); }
void* MakeCurrency() { return Make<int64_t>("CurrencyToVariant", 12345); }  // 1.2345
void* MakeOSType() { return Make<uint32_t>("OSTypeToVariant", 0x54455854); }  // 'TEXT'
void* MakeCString() { return Make<const char*>("CStringToVariant", "c text"); }
void* MakeWString() { return Make<const wchar_t*>("WStringToVariant", L"w\u00e9"); }
void* MakePString() {
  static const unsigned char kPascal[] = {3, 'p', 'a', 's', 'x'};
  return Make<const unsigned char*>("PStringToVariant", kPascal);
}
void* MakeText() {
  auto build = Service<void* (*)(const void*, size_t, const char*)>("PluginBuildText");
  return Holding("PluginNewVariantText", build ? build("t\xc3\xa9", 3, "UTF-8") : nullptr,
                 "PluginUnlockText");
}

struct Point {
  int32_t x, y;
};

void* MakeStructure() {
  auto make = Service<void* (*)(const void*, size_t)>("PluginStructureToVariant");
  const Point p{3, 4};
  return make ? make(&p, sizeof p) : nullptr;
}

void Release(void* object) {
  if (auto unlock = Service<void (*)(void*)>("REALUnlockObject"); unlock && object) unlock(object);
}

// What the getters say of a variant: "Type,IntegerValue,DoubleValue,StringValue"
// and StringValue again as a C string, which lives as long as the variant.
std::string Said(void* v) {
  auto getInt = Service<intptr_t (*)(void*, const char*, int32_t*)>("REALGetPropValueInt");
  auto getDouble = Service<intptr_t (*)(void*, const char*, double*)>("REALGetPropValueDouble");
  auto getString = Service<intptr_t (*)(void*, const char*, void**)>("REALGetPropValueString");
  auto getCString = Service<intptr_t (*)(void*, const char*, const char**)>("REALGetPropValueCString");
  auto bytes = Service<const char* (*)(void*)>("StringGetCString");
  auto unlock = Service<void (*)(void*)>("REALUnlockString");
  if (!v || !getInt || !getDouble || !getString || !getCString || !bytes || !unlock) return "nil";
  int32_t type = -1, integer = -1;
  double real = -1;
  void* text = nullptr;
  std::string out;
  out += getInt(v, "Type", &type) ? std::to_string(type) : "-";
  out += ",";
  out += getInt(v, "integervalue", &integer) ? std::to_string(integer) : "-";
  out += ",";
  out += getDouble(v, "DoubleValue", &real) ? std::to_string(real) : "-";
  out += ",";
  if (getString(v, "StringValue", &text)) {
    out += text ? bytes(text) : "nil";
    if (text) unlock(text);
  } else {
    out += "-";
  }
  const char* c = nullptr;
  out += ",";
  out += getCString(v, "StringValue", &c) && c ? c : "-";
  Release(v);
  return out;
}

void* Read() {
  std::string line;
  for (void* v : {MakeInt32(), MakeDouble(), Holding("StringToVariant", NewString("12.5x")),
                  MakeBoolean(), MakeColor(), MakeOSType(), MakeCurrency(), MakeStructure()})
    line += (line.empty() ? "" : " | ") + Said(v);
  return NewString(line);
}

// The structure back into a buffer of its length, then into one too short.
void* Back() {
  auto back = Service<int8_t (*)(void*, void*, size_t)>("PluginStructureFromVariant");
  if (!back) return NewString("nil");
  void* v = MakeStructure();
  Point p{0, 0};
  const int whole = back(v, &p, sizeof p);
  int32_t half = 0;
  const int shorter = back(v, &half, sizeof half);
  void* other = MakeInt32();
  const int notOne = back(other, &p, sizeof p);
  Release(v);
  Release(other);
  return NewString(std::to_string(whole) + " " + std::to_string(p.x) + "," + std::to_string(p.y) +
                   " " + std::to_string(shorter) + " " + std::to_string(notOne));
}

RawMethod g_methods[] = {
    Method("MakeString as Variant", Fn(MakeString)),
    Method("MakeInteger as Variant", Fn(MakeInteger)),
    Method("MakeInt32 as Variant", Fn(MakeInt32)),
    Method("MakeInt64 as Variant", Fn(MakeInt64)),
    Method("MakeUInt32 as Variant", Fn(MakeUInt32)),
    Method("MakeUInt64 as Variant", Fn(MakeUInt64)),
    Method("MakeDouble as Variant", Fn(MakeDouble)),
    Method("MakeSingle as Variant", Fn(MakeSingle)),
    Method("MakeBoolean as Variant", Fn(MakeBoolean)),
    Method("MakeColor as Variant", Fn(MakeColor)),
    Method("MakeCurrency as Variant", Fn(MakeCurrency)),
    Method("MakeOSType as Variant", Fn(MakeOSType)),
    Method("MakeCString as Variant", Fn(MakeCString)),
    Method("MakeWString as Variant", Fn(MakeWString)),
    Method("MakePString as Variant", Fn(MakePString)),
    Method("MakeText as Variant", Fn(MakeText)),
    Method("MakeStructure as Variant", Fn(MakeStructure)),
    Method("Read as String", Fn(Read)),
    Method("Back as String", Fn(Back)),
};
RawModule g_module = {.version = kVersion, .name = "VariantsQVX", .methods = g_methods,
                      .methodCount = CountOf(g_methods)};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  Register("PluginRegisterModule", &g_module);
}
