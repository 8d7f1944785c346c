/*
 * Turns typed host calls into indirect calls through a module-wide table of cached entry points. A
 * wrapper asks entry for its slot; when that is null, ResolveService passes the service's name to
 * the resolver and stores a non-null answer. Start-up must set the resolver before a wrapper can
 * reach the host. Until then the wrappers skip the call and return null, false or nothing, so
 * callers cannot tell a missing service from one that itself answered null or false.
 */
#include "host/services.h"

namespace cocoa {

HostServiceTable hostServices{};

namespace {

#define COCOA_SERVICE_NAME(name) #name,
// Expanded from the same list as the enum, so index and name stay in step: PluginRegisterClass is
// 0 in both, REALBuildString 1.
constexpr const char* kServiceNames[kServiceCount] = {COCOA_HOST_SERVICES(COCOA_SERVICE_NAME)};
#undef COCOA_SERVICE_NAME

// A filled slot costs one load here, whatever the compiler inlines; only an
// empty one goes on to the look-up.
template <class Fn>
Fn entry(Service s) {
  void* p = hostServices.slots[static_cast<int>(s)];
  if (p == nullptr) p = ResolveService(s);
  // Nothing checks this cast: the Fn a wrapper names must match the host function's real
  // signature, or the call passes its arguments wrongly.
  return reinterpret_cast<Fn>(p);
}

}  // namespace

const char* ServiceName(Service s) { return kServiceNames[static_cast<int>(s)]; }

void* ResolveService(Service s) {
  Relaxed<void*>& slot = hostServices.slots[static_cast<int>(s)];
  void* entry = slot;
  if (entry == nullptr && hostServices.resolver != nullptr) {
    entry = hostServices.resolver(kServiceNames[static_cast<int>(s)]);
    // A null answer leaves the slot as it was: null, unless another thread
    // has filled it meanwhile, whose entry point then stays.
    if (entry != nullptr) slot = entry;
  }
  return entry;
}

namespace host {

void PluginRegisterClass(ClassDefinition* record) {
  if (auto f = entry<void* (*)(ClassDefinition*)>(Service::PluginRegisterClass)) f(record);
}

HostString REALBuildString(const void* data, int32_t length) {
  auto f = entry<HostString (*)(const void*, int32_t)>(Service::REALBuildString);
  return f ? f(data, length) : nullptr;
}

HostString REALBuildStringWithEncoding(const void* data, int32_t length, TextEncoding encoding) {
  auto f = entry<HostString (*)(const void*, int32_t, uint32_t)>(
      Service::REALBuildStringWithEncoding);
  return f ? f(data, length, encoding) : nullptr;
}

void REALSetStringEncoding(HostString string, TextEncoding encoding) {
  if (auto f = entry<void (*)(HostString, uint32_t)>(Service::REALSetStringEncoding))
    f(string, encoding);
}

HostString REALConvertString(HostString string, TextEncoding encoding) {
  auto f = entry<HostString (*)(HostString, uint32_t)>(Service::REALConvertString);
  return f ? f(string, encoding) : nullptr;
}

void REALUnlockString(HostString string) {
  if (auto f = entry<void (*)(HostString)>(Service::REALUnlockString)) f(string);
}

bool REALLockObject(HostObject object) {
  auto f = entry<void* (*)(HostObject)>(Service::REALLockObject);
  if (f == nullptr) return false;
  // The pointer the host returns is dropped, so true says only that the call was made.
  f(object);
  return true;
}

void REALUnlockObject(HostObject object) {
  if (auto f = entry<void (*)(HostObject)>(Service::REALUnlockObject)) f(object);
}

HostObject PluginNewInstance(const char* className) {
  auto f = entry<HostObject (*)(const char*)>(Service::PluginNewInstance);
  return f ? f(className) : nullptr;
}

bool REALSetPropValueString(HostObject object, const char* property, HostString value) {
  // The answer is taken as a byte because a C++ bool may hold only 0 or 1; the comparison below
  // turns any non-zero byte, say 2, into true.
  auto f = entry<uint8_t (*)(HostObject, const char*, HostString)>(
      Service::REALSetPropValueString);
  return f ? f(object, property, value) != 0 : false;
}

bool REALSetPropValueInteger(HostObject object, const char* property, HostInteger value) {
  auto f = entry<uint8_t (*)(HostObject, const char*, HostInteger)>(
      Service::REALSetPropValueInteger);
  return f ? f(object, property, value) != 0 : false;
}

void RuntimeRaiseException(HostObject exception) {
  if (auto f = entry<void (*)(HostObject)>(Service::RuntimeRaiseException)) f(exception);
}

HostArray RuntimeArrayCreateSingleDimBoundedArray(int32_t elementType, HostInteger upperBound) {
  auto f = entry<HostArray (*)(int32_t, HostInteger)>(
      Service::RuntimeArrayCreateSingleDimBoundedArray);
  return f ? f(elementType, upperBound) : nullptr;
}

}  // namespace host
}  // namespace cocoa
