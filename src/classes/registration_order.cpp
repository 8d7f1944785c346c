#include "classes/classes.h"

namespace cocoa {

// The save panel comes before the open panel, which names it as superclass.
const ClassEntry* const registrationOrder[kClassCount] = {
    &savePanelEntry, &openPanelEntry, &colorPanelEntry, &fontPanelEntry,
    &fontManagerEntry, &alertEntry, &observerEntry,
};

}  // namespace cocoa
