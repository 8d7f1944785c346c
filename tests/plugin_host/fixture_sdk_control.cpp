// A plug-in module in the interface's record forms that registers a desktop
// control at record version 13: properties with groups, an editor-less list
// of choices and attributes, methods, events, typed constants, shared members,
// a delegate, an enum, and behaviour functions of which only the constructor
// and destructor need no window. The control's data is reached through
// forSystemUse.
#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

struct GaugeData {
  int64_t level;
  double fraction;
  int64_t constructed;
};

RawControl g_gauge{};

void Construct(void* self) {
  GaugeData* d = DataOf<GaugeData>(self, g_gauge);
  d->level = 1;
  d->fraction = 0.5;
  d->constructed = 1;
}
void Destruct(void* self) { DataOf<GaugeData>(self, g_gauge)->constructed = 0; }
// Drawing needs a window; a host without one never calls these.
void Redraw(void*, void*) {}
uint8_t Click(void*, int, int, int) { return 1; }

intptr_t GetLevel(void* self, intptr_t) {
  return static_cast<intptr_t>(DataOf<GaugeData>(self, g_gauge)->level);
}
void SetLevel(void* self, intptr_t, intptr_t v) { DataOf<GaugeData>(self, g_gauge)->level = v; }
intptr_t Constructed(void* self) {
  return static_cast<intptr_t>(DataOf<GaugeData>(self, g_gauge)->constructed);
}
void Fill(void* self, double f) { DataOf<GaugeData>(self, g_gauge)->fraction = f; }
double Fraction(void* self) { return DataOf<GaugeData>(self, g_gauge)->fraction; }
intptr_t g_gauges = 0;
intptr_t Gauges() { return g_gauges; }
void* Kind() { return NewString("gauge"); }

const char* const g_levelChoices[] = {"0 - Off", "1 - Low", "2 - High"};
const RawAttribute g_inspector[] = {{"InspectorBehavior", "Level"}};

RawProperty g_props[] = {
    {.group = "Appearance", .name = "Level", .type = "Integer", .flags = 0x202,
     .getter = Fn(GetLevel), .setter = Fn(SetLevel), .enumCount = CountOf(g_levelChoices),
     .enumEntries = g_levelChoices, .attributeCount = CountOf(g_inspector),
     .attributes = g_inspector},
    // Stored by the host at byte offset 8 of the control's data.
    Property("Fraction", "Double", kAllOnes, kAllOnes, offsetof(GaugeData, fraction),
             "Behavior"),
};
RawMethod g_methods[] = {
    Method("Fill(f as Double)", Fn(Fill)),
    Method("CurrentFraction as Double", Fn(Fraction)),
    Method("Constructed as Integer", Fn(Constructed)),
};
RawEvent g_events[] = {{.declaration = "LevelChanged(level as Integer)"},
                       {.declaration = "Validate(f as Double) as Boolean"}};
RawConstant g_constants[] = {{.declaration = "kMaxLevel as Int32 = 2"},
                             {.declaration = "kCaption as String = \"Gauge\""}};
RawProperty g_sharedProps[] = {Property("Gauges", "Integer", Fn(Gauges), 0)};
RawMethod g_sharedMethods[] = {Method("Kind as String", Fn(Kind))};
RawDelegate g_delegates[] = {{.declaration = "Formatter(level as Integer) as String"}};
const char* const g_styleFields[] = {"Bar", "Dial = 2"};
RawEnum g_enums[] = {{.name = "Style", .fields = g_styleFields, .fieldCount = CountOf(g_styleFields)}};

RawControlBehaviour g_behaviour = {.constructor = Fn(Construct), .destructor = Fn(Destruct),
                                   .redraw = Fn(Redraw), .click = Fn(Click)};

constexpr uint32_t kDesktopControl = 1u << 12, kAcceptFocus = 1u << 0;

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  g_gauge = {.version = kVersion, .name = "GaugeQVX", .dataSize = sizeof(GaugeData),
             .flags = kDesktopControl | kAcceptFocus, .defaultWidth = 120, .defaultHeight = 24,
             .properties = g_props, .propertyCount = CountOf(g_props), .methods = g_methods,
             .methodCount = CountOf(g_methods), .events = g_events, .eventCount = CountOf(g_events),
             .behaviour = &g_behaviour, .constants = g_constants,
             .constantCount = CountOf(g_constants), .sharedProperties = g_sharedProps,
             .sharedPropertyCount = CountOf(g_sharedProps), .sharedMethods = g_sharedMethods,
             .sharedMethodCount = CountOf(g_sharedMethods), .delegates = g_delegates,
             .delegateCount = CountOf(g_delegates), .enums = g_enums, .enumCount = CountOf(g_enums)};
#ifdef FIXTURE_TOOLBAR_PICTURES
  // Pictures of the Controls Palette, by ID.
  g_gauge.toolbarPicture = 128;
  g_gauge.toolbarDownPicture = 129;
#endif
  Register("PluginRegisterControl", &g_gauge);
}
