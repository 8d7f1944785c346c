// NSSavePanelQVX: the save panel. Every member answers its neutral value;
// the accessory view getter and setter are the class's own functions.
#include <atomic>

#include "classes/behaviours.h"
#include "classes/classes.h"
#include "host/services.h"
#include "runtime/atomic_word.h"
#include "runtime/boundary.h"

namespace cocoa {
namespace {

// The held view in word 4 may be read and assigned from several threads at
// once. Every access is atomic, and whoever takes the view out of the word
// with an exchange owns the holder's reference, so exactly one thread
// releases it. While the getter adds the caller's reference it lends the
// view out, leaving lent() in the word, so that no other thread can release
// the view in between; a setter that finds lent() clears the word, and the
// getter then makes the release that the setter would have made.
AtomicWord heldView(HostObject panel) {
  return AtomicWord(instanceWord(panel, kHeldAccessoryViewWord));
}

// Not a host object: the address of a byte of the module's own.
const char lentMarker = 0;
uintptr_t lent() { return reinterpret_cast<uintptr_t>(&lentMarker); }

// Puts a lent view back, or releases it when a setter has cleared the word
// meanwhile (the setter left that release to the lender).
void giveBack(AtomicWord word, uintptr_t view) {
  uintptr_t expected = lent();
  if (!word.compare_exchange_strong(expected, view, std::memory_order_acq_rel,
                                    std::memory_order_relaxed))
    host::REALUnlockObject(reinterpret_cast<HostObject>(view));
}

// The held view with one reference added for the caller. Without
// REALLockObject no reference can be added, so the caller gets nil; while
// another thread has the view lent out, the answer is nil too.
HostObject accessoryViewGet(HostObject panel) noexcept {
  HostObject result = nullptr;
  Contain([&] {
    auto word = heldView(panel);
    uintptr_t held = word.load(std::memory_order_acquire);
    do {
      if (held == 0 || held == lent()) return;
    } while (!word.compare_exchange_weak(held, lent(), std::memory_order_acq_rel,
                                         std::memory_order_acquire));
    auto view = reinterpret_cast<HostObject>(held);
    bool locked;
    try {
      locked = host::REALLockObject(view);
    } catch (...) {
      giveBack(word, held);
      throw;
    }
    if (locked) result = view;
    giveBack(word, held);
  });
  return result;
}

// Clears the slot, then releases the reference it owned; the new value is not
// kept. The host's setter form: (object, the record's parameter, value).
void accessoryViewSet(HostObject panel, HostInteger, HostObject) noexcept {
  Contain([&] {
    uintptr_t held = heldView(panel).exchange(0, std::memory_order_acq_rel);
    if (held != 0 && held != lent()) host::REALUnlockObject(reinterpret_cast<HostObject>(held));
  });
}

constinit PropertyDefinition properties[] = {
    property("directoryURL", "String", stubZero, stubNothing),
    property("NameFieldStringValue", "String", stubZero, stubNothing),
    property("NameFieldLabel", "String", stubZero, stubNothing),
    property("requiredFileType", "String", stubZero, stubNothing),
    property("Directory", "FolderItem", stubZero, stubNothing),
    property("accessoryView", "NSViewQVX", accessoryViewGet, accessoryViewSet),
    property("Prompt", "String", stubZero, stubNothing),
    property("Message", "String", stubZero, stubNothing),
    property("Title", "String", stubZero, stubNothing),
    property("canCreateDirectories", "Boolean", stubFalse, stubNothing),
    property("canSelectHiddenExtension", "Boolean", stubFalse, stubNothing),
    property("isExtensionHidden", "Boolean", stubFalse, stubNothing),
    property("treatsFilePackagesAsDirectories", "Boolean", stubFalse, stubNothing),
    property("showsHiddenFiles", "Boolean", stubFalse, stubNothing),
    property("allowsOtherFileTypes", "Boolean", stubFalse, stubNothing),
    property("isExpanded", "Boolean", stubFalse),
};

// The DesktopWindow overload stays last: older hosts get the table one entry shorter.
constinit MethodDefinition methods[] = {
    method("HideNSNavNodePopUpButton", stubNothing),
    method("Constructor", constructorGuard),
    method("runModal as integer", stubMinusOne),
    method("runModalForDirectory(path as folderitem, name as string) as integer", stubMinusOne),
    method("beginSheetForDirectory(path as folderitem, name as string, targetWindow as window)",
           stubNothing),
    method("File as folderitem", stubZero),
    method("validateVisibleColumns", stubNothing),
    method("allowedFileTypes as string()", stubEmptyStringArray),
    method("Ok", stubNothing),
    method("Cancel", stubNothing),
    method("setAllowedFileTypes(filetype as string)", stubNothing),
    method("setAllowedFileTypes(filetypes() as string)", stubNothing),
    method("beginSheetForDirectory(path as folderitem, name as string, "
           "targetWindow as DesktopWindow)",
           stubNothing),
};

constinit EventDefinition events[] = {
    event("shouldShowFilename(path as string, item as folderitem) as boolean"),
    event("compareFilename(name1 as string, name2 as string, caseSensitive as boolean) as integer"),
    event("isValidFilename(path as string, item as folderitem) as boolean"),
    event("userEnteredFilename(filename as string, confirmed as boolean) as string"),
    event("willExpand(expanding as boolean)"),
    event("directoryDidChange(path as string, folder as folderitem)"),
    event("panelSelectionDidChange"),
    event("savePanelDidEnd(ReturnCode as integer)"),
};

constinit ConstantDefinition constants[] = {
    constant("NSOKButton = 1"),
    constant("NSCancelButton = 0"),
};

constinit MethodDefinition sharedMethods[] = {
    method("FileTypeForHFSType(hfstype as string) as string", stubZero),
};

constinit ClassDefinition record = {
    .version = kStoredRecordVersion,
    .name = "NSSavePanelQVX",
    .superName = "NSPanelQVX",
    .dataSize = 0,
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
    .last = ~HostWord{0},
};

}  // namespace

constinit const ClassEntry savePanelEntry = {&record, countOf(methods), true};

}  // namespace cocoa
