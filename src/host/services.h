// The one door to the host: a slot per service, filled lazily by exact name
// and asked for again while the host has not supplied it. A missing service
// (or a null resolver) costs nothing more than the look-up and gives the
// neutral result of its type.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "runtime/relaxed.h"

namespace cocoa {

// The host's look-up function: exact service name in, entry point or null out.
using HostResolver = void* (*)(const char* name);

// The services the module calls, described once: each row is the host's name
// of a service, which is also its Service constant. The enum, the count and
// the names looked up are all made from this list.
#define COCOA_HOST_SERVICES(SERVICE)               \
  SERVICE(PluginRegisterClass)                     \
  SERVICE(REALBuildString)                         \
  SERVICE(REALBuildStringWithEncoding)             \
  SERVICE(REALSetStringEncoding)                   \
  SERVICE(REALConvertString)                       \
  SERVICE(REALUnlockString)                        \
  SERVICE(REALLockObject)                          \
  SERVICE(REALUnlockObject)                        \
  SERVICE(PluginNewInstance)                       \
  SERVICE(REALSetPropValueString)                  \
  SERVICE(REALSetPropValueInteger)                 \
  SERVICE(RuntimeRaiseException)                   \
  SERVICE(RuntimeArrayCreateSingleDimBoundedArray)

#define COCOA_SERVICE_ENUM(name) name,
enum class Service : uint8_t { COCOA_HOST_SERVICES(COCOA_SERVICE_ENUM) };
#undef COCOA_SERVICE_ENUM
#define COCOA_SERVICE_ONE(name) +1
inline constexpr int kServiceCount = 0 COCOA_HOST_SERVICES(COCOA_SERVICE_ONE);
#undef COCOA_SERVICE_ONE

// The resolver is written by start-up only, before any member runs. The slots
// are filled by members on whatever thread the host calls them: each is a
// relaxed atomic, and only ever receives the one entry point that the host
// gives for its name, so threads that fill it at once leave the same value.
struct HostServiceTable {
  HostResolver resolver = nullptr;          // kept by start-up, null included
  Relaxed<void*> slots[kServiceCount];      // null until the host supplies the service
};
static_assert(sizeof(Relaxed<void*>) == sizeof(void*));
extern HostServiceTable hostServices;

const char* ServiceName(Service s);
void* ResolveService(Service s);  // the slot, looked up first when null

// Typed calls, one per service, under the host's own names.
namespace host {
void PluginRegisterClass(ClassDefinition* record);
HostString REALBuildString(const void* data, int32_t length);
HostString REALBuildStringWithEncoding(const void* data, int32_t length, TextEncoding encoding);
void REALSetStringEncoding(HostString string, TextEncoding encoding);
HostString REALConvertString(HostString string, TextEncoding encoding);
void REALUnlockString(HostString string);
// False when the host has no REALLockObject, so no reference was added.
bool REALLockObject(HostObject object);
void REALUnlockObject(HostObject object);
HostObject PluginNewInstance(const char* className);
bool REALSetPropValueString(HostObject object, const char* property, HostString value);
bool REALSetPropValueInteger(HostObject object, const char* property, HostInteger value);
void RuntimeRaiseException(HostObject exception);
HostArray RuntimeArrayCreateSingleDimBoundedArray(int32_t elementType, HostInteger upperBound);
}  // namespace host

}  // namespace cocoa
