// NSAlertQVX: the alert. Every member answers its neutral value; its
// "runModal as integer" answers 0, where the panels' runModal answers -1.
#include "classes/behaviours.h"
#include "classes/classes.h"

namespace cocoa {
namespace {

// Most entries pair a getter with stubNothing, so an assignment is dropped and the next read still
// answers the neutral value. timeOut needs stubZeroDouble because common calling conventions
// return a floating-point result in a different register from an integer one.
constinit PropertyDefinition properties[] = {
    property("helpAnchor", "String", stubZero, stubNothing),
    property("messageText", "String", stubZero, stubNothing),
    property("informativeText", "String", stubZero, stubNothing),
    property("icon", "NSImageQVX", stubZero, stubNothing),
    property("accessoryView", "NSViewQVX", stubZero, stubNothing),
    property("suppressionButton", "Variant", stubZero),
    property("ShowsSuppressionButton", "Boolean", stubFalse, stubNothing),
    property("showsHelp", "Boolean", stubFalse, stubNothing),
    property("alertStyle", "Integer", stubZero, stubNothing),
    property("window", "Variant", stubZero),
    property("timeOut", "Double", stubZeroDouble, stubNothing),
    property("TimedOut", "Boolean", stubFalse),
};

// The DesktopWindow overload stays last: older hosts get the table one entry shorter.
constinit MethodDefinition methods[] = {
    method("beginSheetModalForWindow(win as window)", stubNothing),
    method("beginSheetModalForWindow(win as NSWindowQVX)", stubNothing),
    method("buttons as Variant()", stubZero),
    method("Constructor", constructorGuard),
    method("Destructor", stubNothing),
    method("runModal as integer", stubZero),
    method("layout", stubNothing),
    method("SetTextAlignment(value as Integer)", stubNothing),
    method("addButtonWithTitle(title as string) as Variant", stubZero),
    method("close", stubNothing),
    method("beginSheetModalForWindow(win as DesktopWindow)", stubNothing),
};

// Declared for the host's benefit only: the stubs above run no sheet, so nothing here raises
// either event.
constinit EventDefinition events[] = {
    event("ShowHelp as boolean"),
    event("SheetDidEnd(returnCode as integer)"),
};

// runModal answers 0, which equals none of the three button codes 1000 to 1002, so a caller
// comparing against them matches no button.
constinit ConstantDefinition constants[] = {
    constant("NSWarningAlertStyle = 0"),
    constant("NSInformationalAlertStyle = 1"),
    constant("NSCriticalAlertStyle = 2"),
    constant("NSAlertFirstButtonReturn = 1000"),
    constant("NSAlertSecondButtonReturn = 1001"),
    constant("NSAlertThirdButtonReturn = 1002"),
};

// Adjacent literals join into one declaration, so the space that ends each piece must stay.
constinit MethodDefinition sharedMethods[] = {
    method("alertWithError(error as NSErrorQVX) as NSAlertQVX", stubZero),
    method("alertWithMessageText(MessageText as string, defaultButton as string = \"\", "
           "alternateButton as string = \"\", otherButton as string = \"\", "
           "informativeText as string = \"\") as NSAlertQVX",
           stubZero),
};

// Not const, because StartUp rewrites methodCount before registering it. The class names no
// superclass, so its own 8 bytes must hold word 0, which constructorGuard reads.
constinit ClassDefinition record = {
    .version = kStoredRecordVersion,
    .name = "NSAlertQVX",
    .dataSize = 8,
    .constructor = stubNothing,
    .destructor = stubNothing,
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

// The length is the full 11 entries. StartUp begins from it and takes one off for hosts before
// 2021.03, leaving 10. A method added after the DesktopWindow overload would be hidden in its
// place.
constinit const ClassEntry alertEntry = {&record, countOf(methods), true};

}  // namespace cocoa
