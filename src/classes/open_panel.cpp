// NSOpenPanelQVX: the open panel, a subclass of the save panel. Every member
// of its own answers its neutral value; its "Constructor" never raises.
#include "classes/behaviours.h"
#include "classes/classes.h"

namespace cocoa {
namespace {

// FilesCount has a getter only, and its 0 agrees with URLs and Files, which answer nil. The
// switches accept an assignment and drop it, so they read back false.
constinit PropertyDefinition properties[] = {
    property("FilesCount", "UInt32", stubZero),
    property("resolvesAliases", "Boolean", stubFalse, stubNothing),
    property("canChooseDirectories", "Boolean", stubFalse, stubNothing),
    property("allowsMultipleSelection", "Boolean", stubFalse, stubNothing),
    property("canChooseFiles", "Boolean", stubFalse, stubNothing),
    property("canDownloadUbiquitousContents", "Boolean", stubFalse, stubNothing),
    property("canResolveUbiquitousConflicts", "Boolean", stubFalse, stubNothing),
};

// The DesktopWindow overload stays last: older hosts get the table one entry shorter.
constinit MethodDefinition methods[] = {
    method("URLs as String()", stubZero),
    method("Files as FolderItem()", stubZero),
    method("beginSheetForDirectory(path as folderitem, name as string, filetypes() as string, "
           "targetWindow as window)",
           stubNothing),
    method("beginForDirectory(path as folderitem, name as string, filetypes() as string)",
           stubNothing),
    method("Files(index as UInt32) as folderitem", stubZero),
    method("URL(index as UInt32) as string", stubZero),
    method("Constructor", stubNothing),
    method("runModalForDirectory(path as folderitem, name as string, filetypes as string) "
           "as integer",
           stubMinusOne),
    method("runModalForTypes(filetypes as string) as integer", stubMinusOne),
    method("runModalForDirectory(path as folderitem, name as string, filetypes() as string) "
           "as integer",
           stubMinusOne),
    method("runModalForTypes(filetypes() as string) as integer", stubMinusOne),
    method("beginSheetForDirectory(path as folderitem, name as string, filetypes() as string, "
           "targetWindow as DesktopWindow)",
           stubNothing),
};

// The host must already know the superclass, so registrationOrder has to keep the save panel
// first. No constructor or destructor hook is set here. The class's own "Constructor" is
// stubNothing, so it does not run the check that the save panel's does.
constinit ClassDefinition record = {
    .version = kStoredRecordVersion,
    .name = "NSOpenPanelQVX",
    .superName = "NSSavePanelQVX",
    .dataSize = 0,
    .properties = properties,
    .propertyCount = countOf(properties),
    .methods = methods,
    .methodCount = countOf(methods),
    .flags = kClassFlags,
};

}  // namespace

// The table has 12 entries, and hosts before 2021.03 get 11. The flag removes whatever stands
// last, so a new method must go above the DesktopWindow overload; placed below it, the new method
// would be hidden and the overload shown to older hosts.
constinit const ClassEntry openPanelEntry = {&record, countOf(methods), true};

}  // namespace cocoa
