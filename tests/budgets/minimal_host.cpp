/*
 * Plays the host for the module: Lookup hands out functions from a fixed table, and these return
 * static objects, bump counters or do nothing, so no service allocates. Reset must come first,
 * since it sets the version that Lookup and getVersion answer by. Start-up then registers its
 * classes through registerClass, which stores them in the shared state, where Registered finds
 * them by name.
 */
#include "minimal_host.h"

#include <cstring>

namespace minimalhost {

State state;

namespace {

// The handles the services give out; their contents are never read.
alignas(16) unsigned char stringObject[64];
alignas(16) unsigned char arrayObject[64];
alignas(16) unsigned char exceptionObject[256];
auto* const aString = reinterpret_cast<cocoa::HostString>(stringObject);
auto* const anArray = reinterpret_cast<cocoa::HostArray>(arrayObject);
auto* const anObject = reinterpret_cast<cocoa::HostObject>(exceptionObject);

double getVersion() { return state.version; }
void* registerVersion(int32_t) { return nullptr; }
void* registerClass(cocoa::ClassDefinition* record) {
  // Only the first 16 records are kept, while the count runs on. With seven classes per start-up,
  // a third one without Reset stores two records, drops five and leaves the count at 21.
  if (state.registered < 16) state.records[state.registered] = record;
  ++state.registered;
  return nullptr;
}
cocoa::HostString buildString(const void*, int32_t) { return aString; }
cocoa::HostString buildWithEncoding(const void*, int32_t, uint32_t) { return aString; }
void setEncoding(cocoa::HostString, uint32_t) {}
cocoa::HostString convert(cocoa::HostString, uint32_t) { return aString; }
void unlockString(cocoa::HostString) {}
// The handle doubles as the locked pointer, so writes through a locked new instance land in
// exceptionObject.
void* lockObject(cocoa::HostObject o) { return o; }
void unlockObject(cocoa::HostObject) {}
cocoa::HostObject newInstance(const char*) { return anObject; }
uint8_t setString(cocoa::HostObject, const char*, cocoa::HostString) { return 1; }
uint8_t setInteger(cocoa::HostObject, const char*, int64_t) { return 1; }
void raise(cocoa::HostObject) { ++state.raised; }
cocoa::HostArray newArray(int32_t, int64_t) {
  ++state.arrays;
  return anArray;
}

struct Entry {
  const char* name;
  void* function;
};

// The casts erase the signatures, so the compiler cannot check an entry against the type the
// module calls it through.
const Entry services[] = {
    {"REALGetRBVersion", reinterpret_cast<void*>(&getVersion)},
    {"RegisterPluginVersion", reinterpret_cast<void*>(&registerVersion)},
    {"PluginRegisterClass", reinterpret_cast<void*>(&registerClass)},
    {"REALBuildString", reinterpret_cast<void*>(&buildString)},
    {"REALBuildStringWithEncoding", reinterpret_cast<void*>(&buildWithEncoding)},
    {"REALSetStringEncoding", reinterpret_cast<void*>(&setEncoding)},
    {"REALConvertString", reinterpret_cast<void*>(&convert)},
    {"REALUnlockString", reinterpret_cast<void*>(&unlockString)},
    {"REALLockObject", reinterpret_cast<void*>(&lockObject)},
    {"REALUnlockObject", reinterpret_cast<void*>(&unlockObject)},
    {"PluginNewInstance", reinterpret_cast<void*>(&newInstance)},
    {"REALSetPropValueString", reinterpret_cast<void*>(&setString)},
    {"REALSetPropValueInteger", reinterpret_cast<void*>(&setInteger)},
    {"RuntimeRaiseException", reinterpret_cast<void*>(&raise)},
    {"RuntimeArrayCreateSingleDimBoundedArray", reinterpret_cast<void*>(&newArray)},
};

}  // namespace

void Reset(double version) {
  // Also forgets the records, so Registered finds nothing until the next start-up.
  state = State{};
  state.version = version;
}

void* Lookup(const char* name) {
  ++state.lookups;
  // Version 0.0 hides only this one service; the attempt still counts as a look-up.
  if (state.version == 0.0 && std::strcmp(name, "REALGetRBVersion") == 0) return nullptr;
  for (const Entry& e : services)
    if (std::strcmp(name, e.name) == 0) return e.function;
  return nullptr;
}

cocoa::ClassDefinition* Registered(const char* className) {
  // Both bounds are needed, as the count can pass 16. Among records of equal name the earliest
  // wins.
  for (int i = 0; i < state.registered && i < 16; ++i)
    if (std::strcmp(state.records[i]->name, className) == 0) return state.records[i];
  return nullptr;
}

}  // namespace minimalhost
