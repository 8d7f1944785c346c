// NSColorPanelQVX: the color panel, the one class that traces. Its own
// functions write a trace line when the switch is on; "Constructor" then
// refuses a second construction like the other guarded classes.
#include "classes/behaviours.h"
#include "classes/classes.h"
#include "runtime/boundary.h"
#include "runtime/trace.h"

namespace cocoa {
namespace {

// The record's constructor hook, separate from the method "Constructor", which constructorMethod
// serves. It leaves the instance data alone.
void classConstructor(HostObject) noexcept {
  if (traceEnabled) TraceMessage("NSColorPanelConstructor");
}

void classDestructor(HostObject) noexcept {
  if (traceEnabled) TraceMessage("NSColorPanelDestructor");
}

void constructorMethod(HostObject panel) noexcept {
  // Traced before the check, so a refused second construction still leaves its line.
  if (traceEnabled) TraceMessage("theConstructor");
  Contain([panel] { RefuseSecondConstruction(panel); });
}

// The components are dropped: after SetColor(1, 0, 0, 1), GetColor still answers false and sets
// all four values to 0.
void setColorComponents(HostObject, float, float, float, float) noexcept {
  if (traceEnabled) TraceMessage("rbSetColors");
}

// The host's setter form: (object, the record's parameter, value).
void colorValueSet(HostObject, HostInteger, uint32_t) noexcept {
  // The value is not kept, so reading ColorValue afterwards goes to stubZero and answers colour 0
  // whatever was assigned.
  if (traceEnabled) TraceMessage("SetColorRB");
}

// alpha and getColorAsRGB are given a getter only. ColorValue is the one entry whose setter is the
// class's own function, so it is the one property assignment that can be traced.
constinit PropertyDefinition properties[] = {
    property("accessoryView", "NSViewQVX", stubZero, stubNothing),
    property("isContinuous", "Boolean", stubFalse, stubNothing),
    property("alpha", "Double", stubZeroDouble),
    property("mode", "Integer", stubZero, stubNothing),
    property("showsAlpha", "Boolean", stubFalse, stubNothing),
    property("getColor", "NSColorQVX", stubZero, stubNothing),
    property("getColorAsRGB", "NSColorQVX", stubZero),
    property("ColorValue", "Color", stubZero, colorValueSet),
};

// GetColor needs a stub that writes through its four byref pointers; with plain stubFalse the
// caller's variables would keep their old contents.
constinit MethodDefinition methods[] = {
    method("Constructor", constructorMethod),
    method("SetPickerMode(value as integer)", stubNothing),
    method("attachColorList(list as NSColorListQVX)", stubNothing),
    method("detachColorList(list as NSColorListQVX)", stubNothing),
    method("SetColor(red as single, green as single, blue as single, alpha as single)",
           setColorComponents),
    method("GetColor(byref red as single, byref green as single, byref blue as single, "
           "byref alpha as single) as boolean",
           stubZeroColorComponents),
    method("setColor(value as NSColorQVX)", stubNothing),
    method("setMode(value as integer)", stubNothing),
    method("setShowsAlpha(value as boolean)", stubNothing),
    method("setContinuous(value as boolean)", stubNothing),
};

constinit EventDefinition events[] = {
    event("Changed"), event("WillClose"), event("DidMove"), event("LostFocus"),
    event("GotFocus"), event("Hidden"), event("Shown"),
};

// Each single-mode mask is 1 shifted left by its mode number: HSB is mode 3, so 1 << 3 gives &h08,
// and crayon is mode 7, giving &h80. Mode -1 has no mask. The all-modes mask spans 16 bits, more
// than the eight modes listed. Keep both groups in step when adding a mode.
constinit ConstantDefinition constants[] = {
    constant("NSNoModeColorPanel = -1"),
    constant("NSGrayModeColorPanel = 0"),
    constant("NSRGBModeColorPanel = 1"),
    constant("NSCMYKModeColorPanel = 2"),
    constant("NSHSBModeColorPanel = 3"),
    constant("NSCustomPaletteModeColorPanel = 4"),
    constant("NSColorListModeColorPanel = 5"),
    constant("NSWheelModeColorPanel = 6"),
    constant("NSCrayonModeColorPanel = 7"),
    constant("NSColorPanelGrayModeMask = &h00000001"),
    constant("NSColorPanelRGBModeMask = &h00000002"),
    constant("NSColorPanelCMYKModeMask = &h00000004"),
    constant("NSColorPanelHSBModeMask = &h00000008"),
    constant("NSColorPanelCustomPaletteModeMask = &h00000010"),
    constant("NSColorPanelColorListModeMask = &h00000020"),
    constant("NSColorPanelWheelModeMask = &h00000040"),
    constant("NSColorPanelCrayonModeMask = &h00000080"),
    constant("NSColorPanelAllModesMask = &h0000ffff"),
};

// Shared methods receive no object, so GetColorFromDrag takes the Shared variant of the component
// stub. The instance variant would take the red pointer for the object and shift every later
// argument by one.
constinit MethodDefinition sharedMethods[] = {
    method("orderFrontColorPanel", stubNothing),
    method("SharedColorPanelExists as boolean", stubFalse),
    method("GetColorFromDrag as color", stubZero),
    method("GetColorFromDrag(byref red as single, byref green as single, byref blue as single, "
           "byref alpha as single) as boolean",
           stubZeroColorComponentsShared),
};

// dataSize 0 adds no instance data, yet constructorMethod reads word 0, so that word has to come
// from the superclass.
constinit ClassDefinition record = {
    .version = kStoredRecordVersion,
    .name = "NSColorPanelQVX",
    .superName = "NSPanelQVX",
    .dataSize = 0,
    .constructor = classConstructor,
    .destructor = classDestructor,
    .properties = properties,
    .propertyCount = countOf(properties),
    .methods = methods,
    .methodCount = countOf(methods),
    .events = events,
    .eventCount = countOf(events),
    .constants = constants,
    .constantCount = countOf(constants),
    .flags = kClassFlags,
    .sharedMethods = sharedMethods,
    .sharedMethodCount = countOf(sharedMethods),
};

}  // namespace

// With false, StartUp leaves methodCount at the full 10 on every host; no overload here mentions
// DesktopWindow.
constinit const ClassEntry colorPanelEntry = {&record, countOf(methods), false};

}  // namespace cocoa
