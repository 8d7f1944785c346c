// NSSavePanelObserverQVX: two events that are never raised here, and the
// class-wide switch Enabled, kept in one byte for the module's lifetime.
#include "classes/behaviours.h"
#include "classes/classes.h"

namespace cocoa {

constinit Relaxed<uint8_t> observerEnabled = 0;

namespace {

uint64_t enabledGet() noexcept { return observerEnabled; }
void enabledSet(uint8_t value) noexcept { observerEnabled = value; }

constinit EventDefinition events[] = {
    event("WillShowPanel(panel as NSSavePanelQVX)"),
    event("DidShowPanel(panel as NSSavePanelQVX, Result as Integer)"),
};

constinit PropertyDefinition sharedProperties[] = {
    property("Enabled", "Boolean", enabledGet, enabledSet),
};

constinit ClassDefinition record = {
    .version = kStoredRecordVersion,
    .name = "NSSavePanelObserverQVX",
    .dataSize = 1,
    .constructor = stubNothing,
    .destructor = stubNothing,
    .events = events,
    .eventCount = countOf(events),
    .flags = kClassFlags,
    .sharedProperties = sharedProperties,
    .sharedPropertyCount = countOf(sharedProperties),
};

}  // namespace

constinit const ClassEntry observerEntry = {&record, 0, false};

}  // namespace cocoa
