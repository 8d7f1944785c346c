// A plug-in module in the interface's record forms that registers a module (a
// namespace of methods, properties, typed constants, a structure, an enum, a
// delegate, and a class and an interface inside it), and beside it a global
// method, a structure and an enum of their own.
#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

double Area(double w, double h) { return w * h; }
// The text comes from the host's REALBuildString service through g_lookup, so the result is null
// when the host does not offer that service.
void* Greeting() { return NewString("hello from GeometryQVX"); }
// The lower bound is tested first and wins when the bounds cross: Clamp(12, 0, 10) gives 10, but
// Clamp(5, 10, 3) gives 10 as well.
intptr_t Clamp(intptr_t v, intptr_t lo, intptr_t hi) { return v < lo ? lo : v > hi ? hi : v; }
intptr_t g_precision = 2;
intptr_t GetPrecision() { return g_precision; }
void SetPrecision(intptr_t v) { g_precision = v; }
double g_scale = 1.5;
double GetScale() { return g_scale; }
intptr_t Answer() { return 42; }

struct ShapeData {
  int64_t sides;
};
// Starts zeroed and is filled at start-up. It is declared ahead of its functions because they read
// forSystemUse from it, while its method table in turn needs their addresses.
RawClass g_shape{};
// The offset is read from g_shape on each call, so the host must have written it before the first
// instance is constructed.
void ShapeConstructor(void* self) { DataOf<ShapeData>(self, g_shape)->sides = 4; }
intptr_t Sides(void* self) { return static_cast<intptr_t>(DataOf<ShapeData>(self, g_shape)->sides); }

const RawAttribute g_attributes[] = {{"Description", "plane geometry"}};

RawMethod g_methods[] = {
    Method("Area(w as Double, h as Double) as Double", Fn(Area)),
    Method("Greeting as String", Fn(Greeting)),
    Method("Clamp(v as Integer, lo as Integer, hi as Integer) as Integer", Fn(Clamp)),
};
RawConstant g_constants[] = {
    {.declaration = "kNumberOfBones as UInt32 = 206"},
    {.declaration = "kPi as Double = 3.14159"},
    {.declaration = "kName as String = \"geometry\""},
    {.declaration = "kExact as Boolean = False"},
    {.declaration = "kInk as Color = &c336699"},
};
RawProperty g_props[] = {
    Property("Precision", "Integer", Fn(GetPrecision), Fn(SetPrecision)),
    Property("Scale", "Double", Fn(GetScale), 0),
};
const char* const g_pointFields[] = {"X as Int32", "Y as Int32", "Label as String * 12"};
RawStructure g_structures[] = {
    {.name = "PointQVX", .flags = 0x20, .fields = g_pointFields, .fieldCount = CountOf(g_pointFields)}};
const char* const g_unitFields[] = {"Millimetre", "Inch = 254", "Point = 35"};
RawEnum g_enums[] = {{.name = "UnitQVX", .type = "UInt16", .fields = g_unitFields,
                      .fieldCount = CountOf(g_unitFields)}};
RawDelegate g_delegates[] = {{.declaration = "Measure(w as Double) as Double", .flags = 0x20}};

// Goes through Sides, so a freshly constructed shape answers 4.0. This is the class's
// implementation of the method that MeasurableQVX declares.
double Measure(void* self) { return static_cast<double>(Sides(self)); }
RawMethod g_shapeMethods[] = {Method("Sides as Integer", Fn(Sides)),
                              Method("Measure as Double", Fn(Measure))};
// Only a source for the copy into g_shape. The host is never given this record, so an offset read
// from it would stay 0. The interface is named with its module in front because it is registered
// inside GeometryQVX.
RawClass g_shape_init = {.version = kVersion, .name = "ShapeQVX", .dataSize = sizeof(ShapeData),
                         .constructor = Fn(ShapeConstructor), .methods = g_shapeMethods,
                         .methodCount = CountOf(g_shapeMethods),
                         .interfaces = "GeometryQVX.MeasurableQVX", .flags = 0x200};
// Must point at g_shape and not at g_shape_init, so that the host writes the data offset into the
// same record that DataOf reads.
const RawClass* const g_classes[] = {&g_shape};
// The function is 0 because an interface only declares the method; the class that names the
// interface supplies the code.
RawMethod g_measurableMethods[] = {Method("Measure as Double", 0)};
RawInterface g_interfaces[] = {{.version = kVersion, .name = "MeasurableQVX",
                                .methods = g_measurableMethods,
                                .methodCount = CountOf(g_measurableMethods)}};

RawModule g_module = {
    .version = kVersion, .name = "GeometryQVX",
    .methods = g_methods, .methodCount = CountOf(g_methods),
    .constants = g_constants, .constantCount = CountOf(g_constants),
    .properties = g_props, .propertyCount = CountOf(g_props),
    .structures = g_structures, .structureCount = CountOf(g_structures),
    .enums = g_enums, .enumCount = CountOf(g_enums),
    .attributes = g_attributes, .attributeCount = CountOf(g_attributes),
    .delegates = g_delegates, .delegateCount = CountOf(g_delegates),
    .classes = g_classes, .classCount = CountOf(g_classes),
    .interfaces = g_interfaces, .interfaceCount = CountOf(g_interfaces),
};

// Registered on their own, outside any module.
RawMethod g_global = Method("FixtureAnswer as Integer", Fn(Answer));
const char* const g_sizeFields[] = {"Width as Double", "Height as Double"};
RawStructure g_size = {.name = "SizeQVX", .fields = g_sizeFields, .fieldCount = CountOf(g_sizeFields)};
const char* const g_shadeFields[] = {"Light", "Dark"};
RawEnum g_shade = {.name = "ShadeQVX", .fields = g_shadeFields, .fieldCount = CountOf(g_shadeFields)};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  // Has to come before the module is registered, since the host reaches this record through
  // g_classes and would otherwise find it zeroed. Copying after registration would also wipe the
  // offset the host wrote into forSystemUse.
  g_shape = g_shape_init;
  // Also hands over the class and the interface, which have no registration call of their own.
  Register("PluginRegisterModule", &g_module);
  Register("PluginRegisterMethod", &g_global);
  Register("PluginRegisterStructure", &g_size);
  Register("PluginRegisterEnum", &g_shade);
}
