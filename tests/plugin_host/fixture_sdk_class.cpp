// A plug-in module in the interface's record forms: an interface, a base class
// that raises an event, and a class that declares the interface and handles
// the base's event. Every field the interface defines is filled in: group and
// attributes of properties, attributes of methods, events and the class,
// event instances, delegates, enums and typed constants. Each class reaches
// its data only through the offset the host writes into forSystemUse, so a
// host that leaves it 0 lets the constructor overwrite the object's header.
#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

struct BaseData {
  int64_t resets;
  int64_t marker;  // set by the constructor: shows the data was constructed here
};
struct TallyData {
  int64_t count;
  int64_t step;
};

RawClass g_base{};
RawClass g_tally{};

void BaseConstructor(void* self) {
  BaseData* d = DataOf<BaseData>(self, g_base);
  d->resets = 0;
  d->marker = 0x5EED;
}
void TallyConstructor(void* self) {
  TallyData* d = DataOf<TallyData>(self, g_tally);
  d->count = 0;
  d->step = 1;
}
void TallyDestructor(void* self) { DataOf<TallyData>(self, g_tally)->count = -1; }

void Increment(void* self) {
  TallyData* d = DataOf<TallyData>(self, g_tally);
  d->count += d->step;
}
intptr_t Value(void* self) { return static_cast<intptr_t>(DataOf<TallyData>(self, g_tally)->count); }
// 0x5EED when the base constructor ran on the base's own data.
intptr_t BaseMarker(void* self) {
  return static_cast<intptr_t>(DataOf<BaseData>(self, g_base)->marker);
}
intptr_t Resets(void* self) { return static_cast<intptr_t>(DataOf<BaseData>(self, g_base)->resets); }
// The handler of the base's Reset event.
void OnReset(void* self) {
  DataOf<TallyData>(self, g_tally)->count = 0;
  DataOf<BaseData>(self, g_base)->resets += 1;
}
void Reset(void* self) { OnReset(self); }
int64_t Widen(void*, int32_t x, int64_t y) { return static_cast<int64_t>(x) * 1000 + y; }
intptr_t g_instances = 7;
intptr_t Instances() { return g_instances; }
void SetInstances(intptr_t v) { g_instances = v; }
intptr_t Limit() { return 206; }

const RawAttribute g_classAttributes[] = {{"Description", "counts steps"}, {"Hidden", ""}};
const RawAttribute g_memberAttributes[] = {{"Deprecated", "Value"}};

// The interface: the methods a class that declares it must have.
RawMethod g_counterMethods[] = {
    Method("Increment", 0),
    Method("Value as Integer", 0),
};
RawInterface g_counter = {.version = kVersion, .name = "CounterQVX", .methods = g_counterMethods,
                          .methodCount = CountOf(g_counterMethods)};

RawEvent g_baseEvents[] = {{.declaration = "Reset()"}};
RawMethod g_baseMethods[] = {
    Method("BaseMarker as Integer", Fn(BaseMarker)),
    Method("Resets as Integer", Fn(Resets)),
};

RawProperty g_props[] = {
    // Stored by the host at byte offset 8 of this class's data.
    Property("Step", "Integer", kAllOnes, kAllOnes, offsetof(TallyData, step), "Behavior"),
    {.group = "Behavior", .name = "Total", .type = "Integer", .flags = 0x202,
     .getter = Fn(Value), .attributeCount = 1, .attributes = g_memberAttributes},
};
RawMethod g_methods[] = {
    Method("Increment", Fn(Increment)),
    Method("Value as Integer", Fn(Value)),
    Method("Reset", Fn(Reset)),
    {.function = Fn(Widen), .declaration = "Widen(x as Int32, y as Int64) as Int64",
     .flags = 0x200, .attributeCount = 1, .attributes = g_memberAttributes},
};
RawEvent g_events[] = {
    {.declaration = "Stepped(count as Integer)", .attributeCount = 1,
     .attributes = g_memberAttributes},
};
RawEventInstance g_eventInstances[] = {{"Reset", Fn(OnReset)}};
RawConstant g_constants[] = {
    {.declaration = "kNumberOfSteps as UInt32 = 206"},
    {.declaration = "kLabel as String = \"tally\""},
    {.declaration = "kRate as Double = 0.5"},
    {.declaration = "kOn as Boolean = True"},
    {.declaration = "kTint as Color = &c00FF8000"},
    {.declaration = "kPlain = 3"},
};
RawProperty g_sharedProps[] = {Property("Instances", "Integer", Fn(Instances), Fn(SetInstances))};
RawMethod g_sharedMethods[] = {Method("Limit as Integer", Fn(Limit))};
RawDelegate g_delegates[] = {{.declaration = "StepFilter(count as Integer) as Boolean"}};
const char* const g_directionFields[] = {"Up", "Down = 5", "Sideways"};
RawEnum g_enums[] = {{.name = "Direction", .type = "Int8", .flags = 0x20,
                      .fields = g_directionFields, .fieldCount = CountOf(g_directionFields)}};

void Fill() {
  g_base = {.version = kVersion, .name = "TallyBaseQVX", .dataSize = sizeof(BaseData),
            .constructor = Fn(BaseConstructor), .methods = g_baseMethods,
            .methodCount = CountOf(g_baseMethods), .events = g_baseEvents,
            .eventCount = CountOf(g_baseEvents), .flags = 0x200};
  g_tally = {.version = kVersion, .name = "TallyQVX", .superName = "TallyBaseQVX",
             .dataSize = sizeof(TallyData), .constructor = Fn(TallyConstructor),
             .destructor = Fn(TallyDestructor), .properties = g_props,
             .propertyCount = CountOf(g_props), .methods = g_methods,
             .methodCount = CountOf(g_methods), .events = g_events, .eventCount = CountOf(g_events),
             .eventInstances = g_eventInstances,
             .eventInstanceCount = CountOf(g_eventInstances), .interfaces = "CounterQVX",
             .attributes = g_classAttributes, .attributeCount = CountOf(g_classAttributes),
             .constants = g_constants, .constantCount = CountOf(g_constants), .flags = 0x200,
             .sharedProperties = g_sharedProps, .sharedPropertyCount = CountOf(g_sharedProps),
             .sharedMethods = g_sharedMethods, .sharedMethodCount = CountOf(g_sharedMethods),
             .delegates = g_delegates, .delegateCount = CountOf(g_delegates), .enums = g_enums,
             .enumCount = CountOf(g_enums)};
}

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  Fill();
  Register("PluginRegisterInterface", &g_counter);
  Register("PluginRegisterClass", &g_base);
  Register("PluginRegisterClass", &g_tally);
}
