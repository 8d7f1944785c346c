/*
 * Spells out by hand what each of the seven classes should register, so that tests can hold the
 * module's records against it. Each class has its own constant arrays of declarations paired with
 * function kinds, and kClasses ties them together through spans, leaving empty whatever a class
 * lacks. Tests walk the whole list with ExpectedClasses or pick one class with ExpectedClassNamed,
 * then use KindName to put a kind into words. The order of entries matters, because the last
 * method of some classes is dropped for older hosts.
 */
#include "expected_surface.h"

#include <cstdlib>
#include <string>

namespace conformance {
namespace {

// As a property's setter this marks it read-only. It equals a default Fn, which is what a method
// entry gets for its setter when it lists only one function.
constexpr Fn kNil{Kind::Nil};
// A property with this setter still counts as writable, unlike one with kNil.
constexpr Fn kNothing{Kind::Nothing};
// Serves strings, objects, integers and colours alike, and also some members declared as arrays,
// which then answer nil and not an empty array.
constexpr Fn kZero{Kind::Zero};
constexpr Fn kFalse{Kind::False};
// The panels' runModal family answers this, while NSAlertQVX's runModal answers kZero.
constexpr Fn kMinusOne{Kind::MinusOne};
// Kept apart from kZero because on the usual 64-bit calling conventions a double comes back in a
// floating-point register, not in the one that carries integers and pointers.
constexpr Fn kZeroDouble{Kind::ZeroDouble};
// Expects a new, empty array that the caller must release, not nil. The fault sweep picks its
// array check by this kind and not by the declared type, so choosing between this and kZero
// changes what is tested.
constexpr Fn kStringArray{Kind::StringArray};
constexpr Fn kVariantArray{Kind::VariantArray};
// The fault matrix finds the constructors to test by this kind, sets word 0 of the object, and
// expects an UnsupportedOperationException with that word unchanged. NSColorPanelQVX has a guard
// of its own, which is matched by name instead.
constexpr Fn kGuard{Kind::Guard};
// Used for the font manager's Handle alone, as getter and setter, since there is no function to
// call.
constexpr Fn kDirect{Kind::Direct};
// Stores the pointer and copies no text, so the name must outlive the tables. Pass the constants
// from the own namespace, not a literal with the same wording: the fault matrix compares this
// pointer with own::kColorGuard by address, and an equal text elsewhere could fail to match.
constexpr Fn Own(const char* name) { return {Kind::Own, name}; }

// --- NSSavePanelQVX ---------------------------------------------------------

constexpr ExpectedProperty kSaveProperties[] = {
    {"directoryURL", "String", kZero, kNothing},
    {"NameFieldStringValue", "String", kZero, kNothing},
    {"NameFieldLabel", "String", kZero, kNothing},
    {"requiredFileType", "String", kZero, kNothing},
    {"Directory", "FolderItem", kZero, kNothing},
    {"accessoryView", "NSViewQVX", Own(own::kAccessoryGet), Own(own::kAccessorySet)},
    {"Prompt", "String", kZero, kNothing},
    {"Message", "String", kZero, kNothing},
    {"Title", "String", kZero, kNothing},
    {"canCreateDirectories", "Boolean", kFalse, kNothing},
    {"canSelectHiddenExtension", "Boolean", kFalse, kNothing},
    {"isExtensionHidden", "Boolean", kFalse, kNothing},
    {"treatsFilePackagesAsDirectories", "Boolean", kFalse, kNothing},
    {"showsHiddenFiles", "Boolean", kFalse, kNothing},
    {"allowsOtherFileTypes", "Boolean", kFalse, kNothing},
    {"isExpanded", "Boolean", kFalse, kNil},
};

// Thirteen entries, as kMethodCounts states. The DesktopWindow overload must stay last, because
// hidesLastMethod removes the final entry for older hosts, leaving twelve. Add a new method before
// it and raise both counts.
constexpr ExpectedMethod kSaveMethods[] = {
    {"HideNSNavNodePopUpButton", kNothing},
    {"Constructor", kGuard},
    {"runModal as integer", kMinusOne},
    {"runModalForDirectory(path as folderitem, name as string) as integer", kMinusOne},
    {"beginSheetForDirectory(path as folderitem, name as string, targetWindow as window)",
     kNothing},
    {"File as folderitem", kZero},
    {"validateVisibleColumns", kNothing},
    {"allowedFileTypes as string()", kStringArray},
    {"Ok", kNothing},
    {"Cancel", kNothing},
    {"setAllowedFileTypes(filetype as string)", kNothing},
    {"setAllowedFileTypes(filetypes() as string)", kNothing},
    {"beginSheetForDirectory(path as folderitem, name as string, targetWindow as DesktopWindow)",
     kNothing},
};

constexpr const char* kSaveEvents[] = {
    "shouldShowFilename(path as string, item as folderitem) as boolean",
    "compareFilename(name1 as string, name2 as string, caseSensitive as boolean) as integer",
    "isValidFilename(path as string, item as folderitem) as boolean",
    "userEnteredFilename(filename as string, confirmed as boolean) as string",
    "willExpand(expanding as boolean)",
    "directoryDidChange(path as string, folder as folderitem)",
    "panelSelectionDidChange",
    "savePanelDidEnd(ReturnCode as integer)",
};

// The -1 expected from runModal equals neither value, so it reads as neither OK nor Cancel.
constexpr const char* kSaveConstants[] = {"NSOKButton = 1", "NSCancelButton = 0"};

constexpr ExpectedMethod kSaveShared[] = {
    {"FileTypeForHFSType(hfstype as string) as string", kZero},
};

// --- NSOpenPanelQVX ---------------------------------------------------------

constexpr ExpectedProperty kOpenProperties[] = {
    {"FilesCount", "UInt32", kZero, kNil},
    {"resolvesAliases", "Boolean", kFalse, kNothing},
    {"canChooseDirectories", "Boolean", kFalse, kNothing},
    {"allowsMultipleSelection", "Boolean", kFalse, kNothing},
    {"canChooseFiles", "Boolean", kFalse, kNothing},
    {"canDownloadUbiquitousContents", "Boolean", kFalse, kNothing},
    {"canResolveUbiquitousConflicts", "Boolean", kFalse, kNothing},
};

// Overloads differ only in their parameters: "filetypes as string" takes one string, "filetypes()
// as string" an array. Adjacent literals join into one declaration, so the space before a closing
// quote is part of the text. "Constructor" is kNothing here, which keeps this class out of the
// guard scenario. Twelve entries, eleven without the last.
constexpr ExpectedMethod kOpenMethods[] = {
    {"URLs as String()", kZero},
    {"Files as FolderItem()", kZero},
    {"beginSheetForDirectory(path as folderitem, name as string, filetypes() as string, "
     "targetWindow as window)",
     kNothing},
    {"beginForDirectory(path as folderitem, name as string, filetypes() as string)", kNothing},
    {"Files(index as UInt32) as folderitem", kZero},
    {"URL(index as UInt32) as string", kZero},
    {"Constructor", kNothing},
    {"runModalForDirectory(path as folderitem, name as string, filetypes as string) as integer",
     kMinusOne},
    {"runModalForTypes(filetypes as string) as integer", kMinusOne},
    {"runModalForDirectory(path as folderitem, name as string, filetypes() as string) as integer",
     kMinusOne},
    {"runModalForTypes(filetypes() as string) as integer", kMinusOne},
    {"beginSheetForDirectory(path as folderitem, name as string, filetypes() as string, "
     "targetWindow as DesktopWindow)",
     kNothing},
};

// --- NSColorPanelQVX --------------------------------------------------------

constexpr ExpectedProperty kColorProperties[] = {
    {"accessoryView", "NSViewQVX", kZero, kNothing},
    {"isContinuous", "Boolean", kFalse, kNothing},
    {"alpha", "Double", kZeroDouble, kNil},
    {"mode", "Integer", kZero, kNothing},
    {"showsAlpha", "Boolean", kFalse, kNothing},
    {"getColor", "NSColorQVX", kZero, kNothing},
    {"getColorAsRGB", "NSColorQVX", kZero, kNil},
    {"ColorValue", "Color", kZero, Own(own::kColorValueSet)},
};

// "SetColor" and "setColor" are separate entries that differ in case and parameters, and only the
// first has a function of its own. GetColor uses the instance kind because the object comes before
// its four references. No overload depends on the host version, so all ten entries are expected
// everywhere.
constexpr ExpectedMethod kColorMethods[] = {
    {"Constructor", Own(own::kColorGuard)},
    {"SetPickerMode(value as integer)", kNothing},
    {"attachColorList(list as NSColorListQVX)", kNothing},
    {"detachColorList(list as NSColorListQVX)", kNothing},
    {"SetColor(red as single, green as single, blue as single, alpha as single)",
     Own(own::kColorSetColor)},
    {"GetColor(byref red as single, byref green as single, byref blue as single, "
     "byref alpha as single) as boolean",
     {Kind::ColorsInstance}},
    {"setColor(value as NSColorQVX)", kNothing},
    {"setMode(value as integer)", kNothing},
    {"setShowsAlpha(value as boolean)", kNothing},
    {"setContinuous(value as boolean)", kNothing},
};

constexpr const char* kColorEvents[] = {
    "Changed", "WillClose", "DidMove", "LostFocus", "GotFocus", "Hidden", "Shown",
};

// Each single-mode mask is 1 shifted left by its mode number: mode 1 (RGB) gives 2, and mode 7
// (crayon) gives &h80. Mode -1 has no mask, and the all-modes mask covers more bits than the eight
// listed. Entries are text, so &h00000010 and 16 would not be the same entry.
constexpr const char* kColorConstants[] = {
    "NSNoModeColorPanel = -1",
    "NSGrayModeColorPanel = 0",
    "NSRGBModeColorPanel = 1",
    "NSCMYKModeColorPanel = 2",
    "NSHSBModeColorPanel = 3",
    "NSCustomPaletteModeColorPanel = 4",
    "NSColorListModeColorPanel = 5",
    "NSWheelModeColorPanel = 6",
    "NSCrayonModeColorPanel = 7",
    "NSColorPanelGrayModeMask = &h00000001",
    "NSColorPanelRGBModeMask = &h00000002",
    "NSColorPanelCMYKModeMask = &h00000004",
    "NSColorPanelHSBModeMask = &h00000008",
    "NSColorPanelCustomPaletteModeMask = &h00000010",
    "NSColorPanelColorListModeMask = &h00000020",
    "NSColorPanelWheelModeMask = &h00000040",
    "NSColorPanelCrayonModeMask = &h00000080",
    "NSColorPanelAllModesMask = &h0000ffff",
};

// The byref overload of GetColorFromDrag needs the shared kind: a shared method receives no
// object, so the first reference is already the first argument.
constexpr ExpectedMethod kColorShared[] = {
    {"orderFrontColorPanel", kNothing},
    {"SharedColorPanelExists as boolean", kFalse},
    {"GetColorFromDrag as color", kZero},
    {"GetColorFromDrag(byref red as single, byref green as single, byref blue as single, "
     "byref alpha as single) as boolean",
     {Kind::ColorsShared}},
};

// --- NSFontPanelQVX ---------------------------------------------------------

constexpr ExpectedMethod kFontPanelMethods[] = {
    {"Constructor", kGuard},
    {"Destructor", Own(own::kFontPanelDestructor)},
    {"reloadDefaultFontFamilies", kNothing},
    {"accessoryView as NSViewQVX", kZero, kNothing},
    {"worksWhenModal as boolean", kFalse},
    {"Enabled as boolean", kFalse, kNothing},
    {"setPanelFont(font as NSFontQVX, isMultiple as boolean)", kNothing},
    {"panelConvertFont(font as NSFontQVX) as NSFontQVX", kZero},
};

constexpr const char* kFontPanelEvents[] = {
    "changeFont", "changeAttributes", "validModesForFontPanel as integer",
};

// The single masks use bits 0 to 2 for face, size and collection, and bits 8 to 12 for effects.
// &hFFF00 spans bits 8 to 19, so it takes in every effect listed but none of the first three,
// while &hFFFF includes both groups.
constexpr const char* kFontPanelConstants[] = {
    "NSFontPanelFaceModeMask = 1",
    "NSFontPanelSizeModeMask = 2",
    "NSFontPanelCollectionModeMask = 4",
    "NSFontPanelUnderlineEffectModeMask = 256",
    "NSFontPanelStrikethroughEffectModeMask = 512",
    "NSFontPanelTextColorEffectModeMask = 1024",
    "NSFontPanelDocumentColorEffectModeMask = 2048",
    "NSFontPanelShadowEffectModeMask = 4096",
    "NSFontPanelAllEffectsModeMask = &hFFF00",
    "NSFontPanelStandardModesMask = &hFFFF",
    "NSFontPanelAllModesMask = &hFFFFFFFF",
};

constexpr ExpectedMethod kFontPanelShared[] = {
    {"sharedFontPanelExists as boolean", kFalse},
    {"sharedFontPanel as NSFontPanelQVX", kZero},
    {"convertAttributes(old as dictionary) as dictionary", kZero},
    {"convertFont(oldFont as NSFontQVX) as NSFontQVX", kZero},
};

// --- NSFontManagerQVX -------------------------------------------------------

constexpr ExpectedProperty kFontManagerProperties[] = {
    {"Handle", "Integer", kDirect, kDirect},
};

// The first two entries declare arrays but answer nil, while those of the kStringArray and
// kVariantArray kinds answer a new empty array. "Enabled" is the one entry here with a setter. A
// default such as "Options as Integer = 0" belongs to the declaration text.
constexpr ExpectedMethod kFontManagerMethods[] = {
    {"availableFontNamesMatchingFontDescriptor(descriptor as NSFontDescriptorQVX) as String()",
     kZero},
    {"fontDescriptorsInCollection(collectionName as String) as NSFontDescriptorQVX()", kZero},
    {"removeFontDescriptorFromCollection(descriptor as NSFontDescriptorQVX, "
     "collectionName as String)",
     kNothing},
    {"addFontDescriptorsToCollection(descriptors() as NSFontDescriptorQVX, "
     "collectionName as String)",
     kNothing},
    {"addCollection(collectionName as String, Options as Integer = 0) as Boolean", kFalse},
    {"removeCollection(collectionName as String) as Boolean", kFalse},
    {"fontHasTraits(fontName as string, Traits as integer) as boolean", kFalse},
    {"weightOfFont(font as NSFontQVX) as integer", kZero},
    {"traitsOfFont(font as NSFontQVX) as integer", kZero},
    {"orderFrontFontPanel", kNothing},
    {"orderFrontStylesPanel", kNothing},
    {"availableMembersOfFontFamily(FontFamily as string) as variant()", kVariantArray},
    {"availableFontFamilies as string()", kStringArray},
    {"availableFonts as string()", kStringArray},
    {"availableFontNamesWithTraits(traits as integer) as string()", kStringArray},
    {"collectionNames as string()", kStringArray},
    {"Constructor", kGuard},
    {"Enabled as boolean", kFalse, kNothing},
    {"isMultiple as boolean", kFalse},
    {"selectedFont as NSFontQVX", kZero},
    {"setSelectedAttributes(dic as dictionary, isMultiple as boolean)", kNothing},
    {"setSelectedFont(font as NSFontQVX, isMultiple as boolean)", kNothing},
    {"convertAttributes(dic as dictionary) as dictionary", kZero},
    {"convertFont(font as NSFontQVX) as NSFontQVX", kZero},
    {"convertFontToSize(font as NSFontQVX, size as double) as NSFontQVX", kZero},
    {"convertFontToFace(font as NSFontQVX, face as string) as NSFontQVX", kZero},
    {"convertFontToFamily(font as NSFontQVX, family as string) as NSFontQVX", kZero},
    {"convertFontToHaveTrait(font as NSFontQVX, trait as integer) as NSFontQVX", kZero},
    {"convertFontToNotHaveTrait(font as NSFontQVX, trait as integer) as NSFontQVX", kZero},
    {"convertWeightOfFont(font as NSFontQVX, up as boolean) as NSFontQVX", kZero},
    {"convertFontTraits(traits as integer) as integer", kZero},
};

// Three separate sets share this list, so values repeat: 1 is a collection option, the italic
// trait and an action. Traits are bits and combine, italic with bold giving 3, whereas actions are
// plain numbers, where 3 means size up.
constexpr const char* kFontManagerConstants[] = {
    "NSFontCollectionApplicationOnlyMask = 1",
    "NSItalicFontMask = 1",
    "NSBoldFontMask = 2",
    "NSUnboldFontMask = 4",
    "NSNonStandardCharacterSetFontMask = 8",
    "NSNarrowFontMask = &h00000010",
    "NSExpandedFontMask = &h00000020",
    "NSCondensedFontMask = &h00000040",
    "NSSmallCapsFontMask = &h00000080",
    "NSPosterFontMask = &h00000100",
    "NSCompressedFontMask = &h00000200",
    "NSFixedPitchFontMask = &h00000400",
    "NSUnitalicFontMask = &h01000000",
    "NSNoFontChangeAction = 0",
    "NSViaPanelFontAction = 1",
    "NSAddTraitFontAction = 2",
    "NSSizeUpFontAction = 3",
    "NSSizeDownFontAction = 4",
    "NSHeavierFontAction = 5",
    "NSLighterFontAction = 6",
    "NSRemoveTraitFontAction = 7",
};

constexpr ExpectedMethod kFontManagerShared[] = {
    {"sharedFontManager as NSFontManagerQVX", kZero},
};

// --- NSAlertQVX -------------------------------------------------------------

constexpr ExpectedProperty kAlertProperties[] = {
    {"helpAnchor", "String", kZero, kNothing},
    {"messageText", "String", kZero, kNothing},
    {"informativeText", "String", kZero, kNothing},
    {"icon", "NSImageQVX", kZero, kNothing},
    {"accessoryView", "NSViewQVX", kZero, kNothing},
    {"suppressionButton", "Variant", kZero, kNil},
    {"ShowsSuppressionButton", "Boolean", kFalse, kNothing},
    {"showsHelp", "Boolean", kFalse, kNothing},
    {"alertStyle", "Integer", kZero, kNothing},
    {"window", "Variant", kZero, kNil},
    {"timeOut", "Double", kZeroDouble, kNothing},
    {"TimedOut", "Boolean", kFalse, kNil},
};

// Of the three sheet overloads only the DesktopWindow one depends on the host version, so it
// stands last and the other two remain in the ten that older hosts see. The 0 expected from
// runModal matches none of the button return values, which start at 1000.
constexpr ExpectedMethod kAlertMethods[] = {
    {"beginSheetModalForWindow(win as window)", kNothing},
    {"beginSheetModalForWindow(win as NSWindowQVX)", kNothing},
    {"buttons as Variant()", kZero},
    {"Constructor", kGuard},
    {"Destructor", kNothing},
    {"runModal as integer", kZero},
    {"layout", kNothing},
    {"SetTextAlignment(value as Integer)", kNothing},
    {"addButtonWithTitle(title as string) as Variant", kZero},
    {"close", kNothing},
    {"beginSheetModalForWindow(win as DesktopWindow)", kNothing},
};

constexpr const char* kAlertEvents[] = {
    "ShowHelp as boolean",
    "SheetDidEnd(returnCode as integer)",
};

constexpr const char* kAlertConstants[] = {
    "NSWarningAlertStyle = 0",       "NSInformationalAlertStyle = 1",
    "NSCriticalAlertStyle = 2",      "NSAlertFirstButtonReturn = 1000",
    "NSAlertSecondButtonReturn = 1001", "NSAlertThirdButtonReturn = 1002",
};

// The escaped quotes put a pair of quote characters into the declaration as the default value.
// Only the first of the five parameters has no default.
constexpr ExpectedMethod kAlertShared[] = {
    {"alertWithError(error as NSErrorQVX) as NSAlertQVX", kZero},
    {"alertWithMessageText(MessageText as string, defaultButton as string = \"\", "
     "alternateButton as string = \"\", otherButton as string = \"\", "
     "informativeText as string = \"\") as NSAlertQVX",
     kZero},
};

// --- NSSavePanelObserverQVX -------------------------------------------------

constexpr const char* kObserverEvents[] = {
    "WillShowPanel(panel as NSSavePanelQVX)",
    "DidShowPanel(panel as NSSavePanelQVX, Result as Integer)",
};

// The only shared property in the tables. Getter and setter are both functions of the class's own,
// so no common stub is expected for either.
constexpr ExpectedProperty kObserverShared[] = {
    {"Enabled", "Boolean", Own(own::kEnabledGet), Own(own::kEnabledSet)},
};

// --- Registration order -----------------------------------------------------

const ExpectedClass kClasses[] = {
    {.name = "NSSavePanelQVX",
     .superName = "NSPanelQVX",
     .dataSize = 0,
     .constructor = kNil,
     .destructor = kNothing,
     .properties = kSaveProperties,
     .methods = kSaveMethods,
     .events = kSaveEvents,
     .constants = kSaveConstants,
     .sharedMethods = kSaveShared,
     .lastAllOnes = true,
     .hidesLastMethod = true},
    {.name = "NSOpenPanelQVX",
     .superName = "NSSavePanelQVX",
     .dataSize = 0,
     .constructor = kNil,
     .destructor = kNil,
     .properties = kOpenProperties,
     .methods = kOpenMethods,
     .lastAllOnes = false,
     .hidesLastMethod = true},
    {.name = "NSColorPanelQVX",
     .superName = "NSPanelQVX",
     .dataSize = 0,
     .constructor = Own(own::kColorConstructor),
     .destructor = Own(own::kColorDestructor),
     .properties = kColorProperties,
     .methods = kColorMethods,
     .events = kColorEvents,
     .constants = kColorConstants,
     .sharedMethods = kColorShared,
     .lastAllOnes = false,
     .hidesLastMethod = false},
    {.name = "NSFontPanelQVX",
     .superName = "NSPanelQVX",
     .dataSize = 0,
     .constructor = kNothing,
     .destructor = kNothing,
     .methods = kFontPanelMethods,
     .events = kFontPanelEvents,
     .constants = kFontPanelConstants,
     .sharedMethods = kFontPanelShared,
     .lastAllOnes = false,
     .hidesLastMethod = false},
    {.name = "NSFontManagerQVX",
     .superName = nullptr,
     .dataSize = 16,
     .constructor = kNothing,
     .destructor = kNothing,
     .properties = kFontManagerProperties,
     .methods = kFontManagerMethods,
     .constants = kFontManagerConstants,
     .sharedMethods = kFontManagerShared,
     .lastAllOnes = false,
     .hidesLastMethod = false},
    {.name = "NSAlertQVX",
     .superName = nullptr,
     .dataSize = 16,
     .constructor = kNothing,
     .destructor = kNothing,
     .properties = kAlertProperties,
     .methods = kAlertMethods,
     .events = kAlertEvents,
     .constants = kAlertConstants,
     .sharedMethods = kAlertShared,
     .lastAllOnes = false,
     .hidesLastMethod = true},
    {.name = "NSSavePanelObserverQVX",
     .superName = nullptr,
     .dataSize = 16,
     .constructor = kNothing,
     .destructor = kNothing,
     .events = kObserverEvents,
     .sharedProperties = kObserverShared,
     .lastAllOnes = false,
     .hidesLastMethod = false},
};

}  // namespace

// The names follow the order of Kind, so a new kind needs its text at the same position: Guard is
// number 8 and picks "constructorGuard". A surplus name fails to compile, but a missing one leaves
// a null pointer at the end of the table.
const char* KindName(Kind k) {
  static constexpr const char* kNames[kKindCount] = {
      "nil",          "stubNothing",           "stubZero",
      "stubFalse",    "stubMinusOne",          "stubZeroDouble",
      "stubEmptyStringArray", "stubEmptyVariantArray", "constructorGuard",
      "stubZeroColorComponents (instance)",    "stubZeroColorComponents (shared)",
      "directField",  "own function",
  };
  // The index is not checked, so k must be a declared enumerator. For Own the text is general; the
  // particular function is named in Fn::own.
  return kNames[static_cast<int>(k)];
}

// The span refers to static storage, so it and the references taken from it stay valid for the
// whole run.
std::span<const ExpectedClass> ExpectedClasses() { return kClasses; }

// Compares the characters, not the pointers, and case counts. The result refers to the table entry
// itself, not to a copy.
const ExpectedClass& ExpectedClassNamed(std::string_view name) {
  for (const ExpectedClass& c : kClasses)
    if (name == c.name) return c;
  // A reference has no value for "not found", so an unknown name ends the whole test process
  // rather than failing one test.
  std::abort();
}

}  // namespace conformance
