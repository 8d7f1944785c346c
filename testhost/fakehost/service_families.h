// The entry points of the fake host's services, family by family, in the C
// forms in which the plug-in glue calls them: the functions that the rows of
// service_table.h name and services.cpp hands out. Each family's file
// defines its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fakehost/service_entry.h"

namespace fakehost::entries {

// --- Registration (services_registration.cpp) ------------------------------------------

void registerClass(RawClass* record);
void registerModule(const RawModule* record);
void registerControl(RawControl* record);
void registerMobileControl(RawControl* record);
void registerClassExtension(RawClass* record);
void registerInterface(const void* record);
void registerMethod(const void* record);
void registerEnum(const void* record);
void registerStructure(const void* record);
void registerDatabaseEngine(const void* record);
void registerCursor(const void* record);
void registerTable(const void* record);
void* registerVersion(int32_t version);

// --- The runtime (services_runtime.cpp) ------------------------------------------------

double getVersion();
Boolean inRuntime();
Boolean inDebugMode();
Boolean isMainThread();
Boolean isHostThread();
void yieldToHost();
uint32_t systemTextEncoding();
int32_t registerBackgroundTask(void* proc, uint32_t period, void*);
void unregisterBackgroundTask(int32_t id);
void markSocketUsage();

// --- Strings (services_strings.cpp) ----------------------------------------------------

// The glue's record of a string's bytes in a requested encoding.
struct StringData {
  const void* data;
  size_t length;
  uint32_t encoding;
  const void* private1;
  uint32_t private2;
};

void* buildString(const void* data, int32_t length);
void* buildStringWithEncoding(const void* data, int32_t length, uint32_t encoding);
void setStringEncoding(void* str, uint32_t encoding);
void* convertString(void* str, uint32_t encoding);
void lockString(void* str);
void unlockString(void* str);
uint32_t stringEncoding(void* str);
Boolean getStringData(void* str, uint32_t encoding, StringData* out);
void disposeStringData(StringData* data);
const char* stringBytes(void* str);
intptr_t compareStrings(void* a, void* b);
void* addStrings(void* a, void* b);
void stripAmpersands(void** str);
void* loadGlobalMethod(const char* module, const char* prototype);
void* loadObjectMethod(void* object, const char* prototype);
void* loadSharedMethod(void* classRef, const char* prototype);
void* interfaceRoutine(void* object, const char* interfaceName, const char* methodName);

// --- Text (services_text.cpp) ----------------------------------------------------------

// The glue's record of a text's bytes; the host allocates it with the bytes
// and the encoding's name after it.
struct TextData {
  const void* data;
  size_t size;
  const char* encoding;
};

void* buildText(const void* data, size_t size, const char* encodingName);
void lockText(void* text);
void unlockText(void* text);
intptr_t compareText(void* a, void* b, intptr_t options);
void* concatenateText(void* a, void* b);
TextData* getTextData(void* text, const char* encodingName, Boolean lossy);
void disposeTextData(TextData* data);

// --- Objects (services_objects.cpp) ----------------------------------------------------

void* lockObject(void* obj);
void unlockObject(void* obj);
void* newInstance(const char* className);
void* newInstanceOfRecord(const RawClass* record);
void* newInstanceOfClassRef(void* ref);
void* classRefByName(const char* name);
Boolean objectIsa(void* obj, void* ref);
void* classData(void* obj, void* ref);
void* eventInstance(void* obj, intptr_t slot);

// --- Exceptions (services_exceptions.cpp) ----------------------------------------------

void raiseException(void* obj);
void* callCatching(void (*fn)(void*), void* data);

// --- Property values (services_property_values.cpp) ------------------------------------
//
// A getter answers 1 when it read the value into *out; a setter, 1 when it
// wrote it.

uint8_t setPropString(void* obj, const char* prop, void* str);
uint8_t setPropInteger(void* obj, const char* prop, intptr_t value);

intptr_t getPropString(void* obj, const char* prop, void** out);
intptr_t getPropInteger(void* obj, const char* prop, intptr_t* out);
intptr_t getPropInt32(void* obj, const char* prop, int32_t* out);
intptr_t getPropInt8(void* obj, const char* prop, int8_t* out);
intptr_t getPropInt16(void* obj, const char* prop, int16_t* out);
intptr_t getPropInt64(void* obj, const char* prop, int64_t* out);
intptr_t getPropUInteger(void* obj, const char* prop, uintptr_t* out);
intptr_t getPropUInt8(void* obj, const char* prop, uint8_t* out);
intptr_t getPropUInt16(void* obj, const char* prop, uint16_t* out);
intptr_t getPropUInt32(void* obj, const char* prop, uint32_t* out);
intptr_t getPropUInt64(void* obj, const char* prop, uint64_t* out);
intptr_t getPropDouble(void* obj, const char* prop, double* out);
intptr_t getPropSingle(void* obj, const char* prop, float* out);
intptr_t getPropBoolean(void* obj, const char* prop, int8_t* out);
intptr_t getPropColor(void* obj, const char* prop, uint32_t* out);
intptr_t getPropCurrency(void* obj, const char* prop, int64_t* out);
intptr_t getPropObject(void* obj, const char* prop, void** out);
intptr_t getPropPtr(void* obj, const char* prop, void** out);
intptr_t getPropText(void* obj, const char* prop, void** out);
intptr_t getPropCString(void* obj, const char* prop, const char** out);

Boolean setPropInt32(void* obj, const char* prop, int32_t value);
Boolean setPropInt8(void* obj, const char* prop, int8_t value);
Boolean setPropInt16(void* obj, const char* prop, int16_t value);
Boolean setPropInt64(void* obj, const char* prop, int64_t value);
Boolean setPropUInteger(void* obj, const char* prop, uintptr_t value);
Boolean setPropUInt16(void* obj, const char* prop, uint16_t value);
Boolean setPropUInt32(void* obj, const char* prop, uint32_t value);
Boolean setPropUInt64(void* obj, const char* prop, uint64_t value);
Boolean setPropDouble(void* obj, const char* prop, double value);
Boolean setPropSingle(void* obj, const char* prop, float value);
Boolean setPropBoolean(void* obj, const char* prop, int8_t value);
Boolean setPropColor(void* obj, const char* prop, uint32_t value);
Boolean setPropCurrency(void* obj, const char* prop, int64_t value);
Boolean setPropObject(void* obj, const char* prop, void* value);
Boolean setPropPtr(void* obj, const char* prop, void* value);
Boolean setPropText(void* obj, const char* prop, void* value);
Boolean setPropCString(void* obj, const char* prop, const char* value);

// --- Variants (services_variants.cpp) --------------------------------------------------
//
// Each makes a new Variant, one reference of which passes to the caller; nil
// for a handle that is not a live one of its kind.

void* stringToVariant(void* str);
void* textToVariant(void* text);
void* integerToVariant(intptr_t value);
void* int32ToVariant(int32_t value);
void* int64ToVariant(int64_t value);
void* uint32ToVariant(uint32_t value);
void* uint64ToVariant(uint64_t value);
void* doubleToVariant(double value);
void* singleToVariant(float value);
void* booleanToVariant(Boolean value);
void* colorToVariant(uint32_t value);
void* currencyToVariant(int64_t value);  // in ten-thousandths
void* ptrToVariant(void* value);
void* osTypeToVariant(uint32_t value);
void* cStringToVariant(const char* value);
void* wStringToVariant(const wchar_t* value);
void* pStringToVariant(const unsigned char* value);
void* structureToVariant(const void* data, size_t length);
Boolean structureFromVariant(void* variant, void* buffer, size_t length);

// What a variant answers a property getter for `name` (the language's Type
// and XxxValue properties, any letter case): an integer, a real, or a string
// or text handle with one reference for the caller (when `wantHandle`, the
// getter's type is a handle); a real's `integer` is the real cut towards
// zero. None when it has no such property or its value does not convert.
struct VariantAnswer {
  enum { None, Integer, Real, Handle } kind = None;
  int64_t integer = 0;
  double real = 0;
  void* handle = nullptr;
};
VariantAnswer ReadVariant(State& s, ObjRec& rec, const char* name, bool wantHandle);

// --- Arrays (services_arrays.cpp) ------------------------------------------------------

void* createArray(int32_t elementType, intptr_t upperBound);
intptr_t upperBound(void* arr);

// The element types and operations of the ARRAY rows.
enum class Elem {
  Integer, UInteger, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64,
  Boolean, Color, Currency, Single, Double, String, Text, Object,
};
enum class Op { Get, Set, Insert };

// What an ARRAY row hands out; services_arrays.cpp instantiates it for each.
template <Service S, Elem E, Op O>
void* ArrayProc(void* arr);

// --- Neutral services (services_neutral.cpp) -------------------------------------------

// What a NEUTRAL row hands out; services_neutral.cpp instantiates it for each.
template <Service S>
uintptr_t Neutral();

}  // namespace fakehost::entries
