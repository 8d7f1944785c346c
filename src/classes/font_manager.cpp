// NSFontManagerQVX: the font manager. Every member answers its neutral
// value; Handle is stored by the host in word 0 of the instance data, and a
// non-zero Handle makes "Constructor" refuse to run.
#include "classes/behaviours.h"
#include "classes/classes.h"

namespace cocoa {
namespace {

// directField stands in both accessor places, so no function of this class runs when Handle is
// read or written. Because it can be assigned, it also steers the guard: after Handle = 5,
// instanceWord(object, 0) is 5 and "Constructor" raises; while it is 0 the call passes.
constinit PropertyDefinition properties[] = {
    property("Handle", "Integer", directField, directField, 0),
};

// Array results come in two kinds. The two font descriptor look-ups at the top answer stubZero, a
// nil array, while availableFonts, collectionNames and the similar lists build a new empty array
// on each call, or answer nil if that fails. Changing one kind for the other changes what a caller
// testing for nil sees. "Enabled as boolean" carries two functions, a getter and a setter that
// drops the value.
constinit MethodDefinition methods[] = {
    method("availableFontNamesMatchingFontDescriptor(descriptor as NSFontDescriptorQVX) "
           "as String()",
           stubZero),
    method("fontDescriptorsInCollection(collectionName as String) as NSFontDescriptorQVX()",
           stubZero),
    method("removeFontDescriptorFromCollection(descriptor as NSFontDescriptorQVX, "
           "collectionName as String)",
           stubNothing),
    method("addFontDescriptorsToCollection(descriptors() as NSFontDescriptorQVX, "
           "collectionName as String)",
           stubNothing),
    method("addCollection(collectionName as String, Options as Integer = 0) as Boolean",
           stubFalse),
    method("removeCollection(collectionName as String) as Boolean", stubFalse),
    method("fontHasTraits(fontName as string, Traits as integer) as boolean", stubFalse),
    method("weightOfFont(font as NSFontQVX) as integer", stubZero),
    method("traitsOfFont(font as NSFontQVX) as integer", stubZero),
    method("orderFrontFontPanel", stubNothing),
    method("orderFrontStylesPanel", stubNothing),
    method("availableMembersOfFontFamily(FontFamily as string) as variant()",
           stubEmptyVariantArray),
    method("availableFontFamilies as string()", stubEmptyStringArray),
    method("availableFonts as string()", stubEmptyStringArray),
    method("availableFontNamesWithTraits(traits as integer) as string()", stubEmptyStringArray),
    method("collectionNames as string()", stubEmptyStringArray),
    method("Constructor", constructorGuard),
    method("Enabled as boolean", stubFalse, stubNothing),
    method("isMultiple as boolean", stubFalse),
    method("selectedFont as NSFontQVX", stubZero),
    method("setSelectedAttributes(dic as dictionary, isMultiple as boolean)", stubNothing),
    method("setSelectedFont(font as NSFontQVX, isMultiple as boolean)", stubNothing),
    method("convertAttributes(dic as dictionary) as dictionary", stubZero),
    method("convertFont(font as NSFontQVX) as NSFontQVX", stubZero),
    method("convertFontToSize(font as NSFontQVX, size as double) as NSFontQVX", stubZero),
    method("convertFontToFace(font as NSFontQVX, face as string) as NSFontQVX", stubZero),
    method("convertFontToFamily(font as NSFontQVX, family as string) as NSFontQVX", stubZero),
    method("convertFontToHaveTrait(font as NSFontQVX, trait as integer) as NSFontQVX", stubZero),
    method("convertFontToNotHaveTrait(font as NSFontQVX, trait as integer) as NSFontQVX",
           stubZero),
    method("convertWeightOfFont(font as NSFontQVX, up as boolean) as NSFontQVX", stubZero),
    method("convertFontTraits(traits as integer) as integer", stubZero),
};

// Three separate sets share small numbers, so a value means something only within its own set:
// NSFontCollectionApplicationOnlyMask and NSItalicFontMask are both 1. The traits are bits and
// combine, bold with italic being 2 | 1 = 3. The actions are plain numbers from 0 to 7 and do not
// combine: 3 is NSSizeUpFontAction, not actions 1 and 2 together.
constinit ConstantDefinition constants[] = {
    constant("NSFontCollectionApplicationOnlyMask = 1"),
    constant("NSItalicFontMask = 1"),
    constant("NSBoldFontMask = 2"),
    constant("NSUnboldFontMask = 4"),
    constant("NSNonStandardCharacterSetFontMask = 8"),
    constant("NSNarrowFontMask = &h00000010"),
    constant("NSExpandedFontMask = &h00000020"),
    constant("NSCondensedFontMask = &h00000040"),
    constant("NSSmallCapsFontMask = &h00000080"),
    constant("NSPosterFontMask = &h00000100"),
    constant("NSCompressedFontMask = &h00000200"),
    constant("NSFixedPitchFontMask = &h00000400"),
    constant("NSUnitalicFontMask = &h01000000"),
    constant("NSNoFontChangeAction = 0"),
    constant("NSViaPanelFontAction = 1"),
    constant("NSAddTraitFontAction = 2"),
    constant("NSSizeUpFontAction = 3"),
    constant("NSSizeDownFontAction = 4"),
    constant("NSHeavierFontAction = 5"),
    constant("NSLighterFontAction = 6"),
    constant("NSRemoveTraitFontAction = 7"),
};

// Answers nil on every call, so a caller must test the result before using it as an object.
constinit MethodDefinition sharedMethods[] = {
    method("sharedFontManager as NSFontManagerQVX", stubZero),
};

// The 8 bytes of instance data back Handle, which sits at offset 48, right after the object
// header, and is the same word constructorGuard tests. Shrinking dataSize would leave both without
// storage. No events are named, so those fields keep their defaults.
constinit ClassDefinition record = {
    .version = kStoredRecordVersion,
    .name = "NSFontManagerQVX",
    .dataSize = 8,
    .constructor = stubNothing,
    .destructor = stubNothing,
    .properties = properties,
    .propertyCount = countOf(properties),
    .methods = methods,
    .methodCount = countOf(methods),
    .constants = constants,
    .constantCount = countOf(constants),
    .flags = kClassFlags,
    .sharedMethods = sharedMethods,
    .sharedMethodCount = countOf(sharedMethods),
};

}  // namespace

// With false, all 31 methods are offered to every host. Setting it to true would hide the last
// one, convertFontTraits, from hosts before 2021.03.
constinit const ClassEntry fontManagerEntry = {&record, countOf(methods), false};

}  // namespace cocoa
