// NSFontPanelQVX: the font panel. Every member answers its neutral value
// but the method "Destructor", which forgets the shared panel if it is this one.
#include "classes/behaviours.h"
#include "classes/classes.h"

namespace cocoa {

// Defined outside the unnamed namespace because ResetModuleState clears it too.
constinit Relaxed<HostObject> sharedFontPanelRef = nullptr;

namespace {

// Three steps, each alone: read, compare, store.
void destructorMethod(HostObject panel) noexcept {
  // Read once into a local, so the comparison and the value stored back use the same reference.
  HostObject shared = sharedFontPanelRef;
  // For any other panel the value just read is written back unchanged.
  sharedFontPanelRef = shared == panel ? nullptr : shared;
}

// "Destructor" here is a method, separate from the record's destructor hook, which is stubNothing;
// only the method touches the shared reference.
constinit MethodDefinition methods[] = {
    method("Constructor", constructorGuard),
    method("Destructor", destructorMethod),
    method("reloadDefaultFontFamilies", stubNothing),
    method("accessoryView as NSViewQVX", stubZero, stubNothing),
    method("worksWhenModal as boolean", stubFalse),
    method("Enabled as boolean", stubFalse, stubNothing),
    method("setPanelFont(font as NSFontQVX, isMultiple as boolean)", stubNothing),
    method("panelConvertFont(font as NSFontQVX) as NSFontQVX", stubZero),
};

constinit EventDefinition events[] = {
    event("changeFont"),
    event("changeAttributes"),
    event("validModesForFontPanel as integer"),
};

// The five single effects are bits 8 to 12 (256 to 4096). &hFFF00 covers bits 8 to 19 and so
// includes them all; &hFFFF covers bits 0 to 15, so the standard mask includes them as well as
// face, size and collection.
constinit ConstantDefinition constants[] = {
    constant("NSFontPanelFaceModeMask = 1"),
    constant("NSFontPanelSizeModeMask = 2"),
    constant("NSFontPanelCollectionModeMask = 4"),
    constant("NSFontPanelUnderlineEffectModeMask = 256"),
    constant("NSFontPanelStrikethroughEffectModeMask = 512"),
    constant("NSFontPanelTextColorEffectModeMask = 1024"),
    constant("NSFontPanelDocumentColorEffectModeMask = 2048"),
    constant("NSFontPanelShadowEffectModeMask = 4096"),
    constant("NSFontPanelAllEffectsModeMask = &hFFF00"),
    constant("NSFontPanelStandardModesMask = &hFFFF"),
    constant("NSFontPanelAllModesMask = &hFFFFFFFF"),
};

// sharedFontPanel answers nil without reading sharedFontPanelRef, which agrees with
// sharedFontPanelExists answering false.
constinit MethodDefinition sharedMethods[] = {
    method("sharedFontPanelExists as boolean", stubFalse),
    method("sharedFontPanel as NSFontPanelQVX", stubZero),
    method("convertAttributes(old as dictionary) as dictionary", stubZero),
    method("convertFont(oldFont as NSFontQVX) as NSFontQVX", stubZero),
};

constinit ClassDefinition record = {
    .version = kStoredRecordVersion,
    .name = "NSFontPanelQVX",
    .superName = "NSPanelQVX",
    .dataSize = 0,
    .constructor = stubNothing,
    .destructor = stubNothing,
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

// No DesktopWindow overload here, so all 8 methods go to every host.
constinit const ClassEntry fontPanelEntry = {&record, countOf(methods), false};

}  // namespace cocoa
