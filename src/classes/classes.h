// The seven registered classes, in registration order. Start-up and the
// tests both walk this list.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "runtime/relaxed.h"

namespace cocoa {

struct ClassEntry {
  ClassDefinition* record;
  HostCount methodTableLength;  // the full table; the record's count may be shorter
  bool lastMethodNeedsDesktopWindow;  // hidden from hosts before 2021.03
};

extern const ClassEntry savePanelEntry;
extern const ClassEntry openPanelEntry;
extern const ClassEntry colorPanelEntry;
extern const ClassEntry fontPanelEntry;
extern const ClassEntry fontManagerEntry;
extern const ClassEntry alertEntry;
extern const ClassEntry observerEntry;

inline constexpr int kClassCount = 7;

// Module-wide state behind two classes: the observer's class-wide Enabled
// switch, and the font panel's shared-panel reference (nil for the module's
// life). Members of any thread read and write them, as relaxed atomics.
extern Relaxed<uint8_t> observerEnabled;
extern Relaxed<HostObject> sharedFontPanelRef;
static_assert(sizeof(Relaxed<uint8_t>) == 1 && sizeof(Relaxed<HostObject>) == sizeof(void*));

extern const ClassEntry* const registrationOrder[kClassCount];

}  // namespace cocoa
