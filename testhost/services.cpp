// The fake host's services: their names, the controls applied as each is
// entered (the call log, thrown exceptions, nil answers), and the fifteen
// C-ABI entry points that Host::Lookup hands out. Each takes the host lock.
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "host_state.h"
#include "text_conversion.h"

namespace fakehost {

namespace {

using State = Services::State;

// The order must match the Service enum: ServiceName indexes this array by enum value, and
// ServiceByName casts an index back to a Service. A name left out would shift those after it and
// leave a null at the end, which ServiceByName must not compare against.
constexpr const char* kServiceNames[kServiceCount] = {
    "PluginRegisterClass",
    "REALBuildString",
    "REALBuildStringWithEncoding",
    "REALSetStringEncoding",
    "REALConvertString",
    "REALUnlockString",
    "REALLockObject",
    "REALUnlockObject",
    "PluginNewInstance",
    "REALSetPropValueString",
    "REALSetPropValueInteger",
    "RuntimeRaiseException",
    "RuntimeArrayCreateSingleDimBoundedArray",
    "REALGetRBVersion",
    "RegisterPluginVersion",
};

// --- Exceptions thrown on request -------------------------------------------

template <class Base>
struct Texted : Base {
  // Gives a message to standard exceptions that have no constructor for one. The text is held by
  // value, so the pointer from what() stays good as long as the exception does.
  explicit Texted(std::string t) : text(std::move(t)) {}
  const char* what() const noexcept override { return text.c_str(); }
  std::string text;
};

// Used for bad_alloc and its like. A handler for Base catches both forms, since Texted derives
// from it.
template <class Base>
[[noreturn]] void ThrowTextless(const std::string& what) {
  // Without a text the plain standard type is thrown, so what() gives the library's own wording.
  if (what.empty()) throw Base();
  throw Texted<Base>(what);
}

// The cases need no break because each one throws; only None leaves the switch and reaches the
// logic_error below.
[[noreturn]] void ThrowKind(Throw kind, const std::string& what) {
  switch (kind) {
    case Throw::BadAlloc: ThrowTextless<std::bad_alloc>(what);
    case Throw::BadArrayNewLength: ThrowTextless<std::bad_array_new_length>(what);
    case Throw::BadCast: ThrowTextless<std::bad_cast>(what);
    case Throw::RangeError: throw std::range_error(what);
    case Throw::OutOfRange: throw std::out_of_range(what);
    case Throw::OverflowError: throw std::overflow_error(what);
    case Throw::UnderflowError: throw std::underflow_error(what);
    case Throw::LengthError: throw std::length_error(what);
    case Throw::RuntimeError: throw std::runtime_error(what);
    // An int isn't derived from std::exception, so only a handler for int or a catch-all stops it.
    case Throw::NonStandard: throw 42;
    case Throw::None: break;
  }
  throw std::logic_error("ThrowKind without a kind");
}

// --- Entry points -----------------------------------------------------------------

// Logs the call and applies the controls: throws when told to, and answers
// false when the service should answer nil and do nothing.
bool enter(State& s, Service svc, std::string detail) {
  // Logging and counting come before the controls, so a call that throws or answers nil still
  // appears in the log and the count.
  s.calls.push_back({svc, std::move(detail)});
  ++s.counts[static_cast<int>(svc)];
  Control& c = s.control(svc);
  if (c.kind != Throw::None) {
    // With throwAfter at 2, the first two calls pass and raise normalCalls to 2; the third throws.
    // normalCalls then stays at 2, so later calls throw as well until the control is changed. A
    // throw also takes precedence over a nil answer.
    if (c.normalCalls >= c.throwAfter) ThrowKind(c.kind, c.what);
    ++c.normalCalls;
  }
  return !c.nil;
}

void* registerClass(const RawClass* record) {
  // As a local object the lock is held until the function is left, including when enter throws.
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  // A null record or a null name is logged in words instead of being read. The record itself is
  // passed on as it came.
  std::string name = !record ? "nil record" : record->name ? record->name : "nil name";
  if (enter(*s, Service::PluginRegisterClass, name)) s->registerClass(record);
  return nullptr;
}

void* build(State& s, const void* data, int32_t length, bool labelled, uint32_t encoding) {
  // Null data is accepted only with a length of 0, which gives an empty string; a negative length
  // gives nil.
  if (length < 0 || (!data && length > 0)) return nullptr;
  // The length decides how much is copied, so zero bytes inside the data are kept and no
  // terminator is needed.
  std::string bytes(length > 0 ? static_cast<const char*>(data) : "", length);
  return s.newString(std::move(bytes), labelled, encoding);
}

void* buildString(const void* data, int32_t length) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string d = "length=" + std::to_string(length);
  if (!enter(*s, Service::REALBuildString, d)) return nullptr;
  // The string is marked unlabelled, which is different from being labelled with some encoding:
  // Convert is later told which of the two it is.
  return build(*s, data, length, false, enc::kNone);
}

void* buildStringWithEncoding(const void* data, int32_t length, uint32_t encoding) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string d = "length=" + std::to_string(length) + " encoding=" + Hex(encoding);
  if (!enter(*s, Service::REALBuildStringWithEncoding, d)) return nullptr;
  return build(*s, data, length, true, encoding);
}

void setStringEncoding(void* str, uint32_t encoding) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  std::string d = s->describe(str) + " encoding=" + Hex(encoding);
  if (!enter(*s, Service::REALSetStringEncoding, d)) return;
  // Only the label changes and the bytes stay as they are; convertString is the one that makes new
  // bytes. A handle that isn't a live string is logged and otherwise ignored.
  if (StringInfo* info = s->liveString(str)) {
    info->labelled = true;
    info->encoding = encoding;
  }
}

void* convertString(void* str, uint32_t encoding) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string d = s->describe(str) + " to=" + Hex(encoding);
  if (!enter(*s, Service::REALConvertString, d)) return nullptr;
  StringInfo* info = s->liveString(str);
  if (!info) return nullptr;
  // The result becomes a new string with its own reference. Nothing is released here, so the
  // caller still has to unlock the source. If the conversion fails, the answer is nil.
  auto out = Convert(info->bytes, info->labelled, info->encoding, encoding);
  return out ? s->newString(std::move(*out), true, encoding) : nullptr;
}

void unlockString(void* str) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  // The description is built before the release, as the string may be gone afterwards.
  if (enter(*s, Service::REALUnlockString, s->describe(str))) s->releaseString(str);
}

void* lockObject(void* obj) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  if (!enter(*s, Service::REALLockObject, s->describe(obj))) return nullptr;
  // Arrays are kept apart from other objects but are locked through the same service, so they are
  // looked up first. An unknown handle gains no reference, yet it is still returned as given; a
  // nil answer adds none either.
  if (auto it = s->arrays.find(obj); it != s->arrays.end()) {
    ++it->second.refs;
  } else if (ObjRec* rec = s->liveObject(obj)) {
    ++rec->info.refs;
  }
  return obj;
}

void unlockObject(void* obj) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  if (!enter(*s, Service::REALUnlockObject, s->describe(obj))) return;
  // Makes the same choice as lockObject, so that a reference is given back to the table it was
  // counted in.
  if (s->arrays.count(obj))
    s->releaseArray(obj);
  else
    s->releaseObject(obj);
}

void* newInstance(const char* className) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  if (!enter(*s, Service::PluginNewInstance, className ? className : "nil")) return nullptr;
  // A class in the removed set answers nil, just as a null name does, but the attempt has been
  // logged by then.
  if (!className || s->removed.count(className)) return nullptr;
  return s->createObject(className);
}

uint8_t setPropString(void* obj, const char* prop, void* str) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return 0;
  // A null property name is spelled out for the log only, because adding a null pointer to a
  // std::string is undefined.
  std::string d = s->describe(obj) + " ." + (prop ? prop : "(nil)") + " = " + s->describe(str);
  if (!enter(*s, Service::REALSetPropValueString, d)) return 0;
  return s->setString(obj, prop, str);
}

// The host's Integer is pointer-sized.
uint8_t setPropInteger(void* obj, const char* prop, intptr_t value) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return 0;
  std::string d =
      s->describe(obj) + " ." + (prop ? prop : "(nil)") + " = " + std::to_string(value);
  if (!enter(*s, Service::REALSetPropValueInteger, d)) return 0;
  return s->setInteger(obj, prop, value);
}

void raiseException(void* obj) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  // When the control says nil, the call is logged but nothing is raised.
  if (enter(*s, Service::RuntimeRaiseException, s->describe(obj))) s->raise(obj);
}

void* createArray(int32_t elementType, intptr_t upperBound) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string d = "type=" + std::to_string(elementType) + " upper=" +
                  std::to_string(upperBound);
  if (!enter(*s, Service::RuntimeArrayCreateSingleDimBoundedArray, d)) return nullptr;
  // An upper bound of -1 means an empty array, so only values below that are refused.
  return upperBound < -1 ? nullptr : s->newArray(elementType, upperBound);
}

double getVersion() {
  const Lock hold;
  State* s = Services::state();
  if (!s) return 0.0;
  // Without a current host or with a nil answer the version reads as 0.0.
  return enter(*s, Service::REALGetRBVersion, "") ? s->version : 0.0;
}

void* registerVersion(int32_t version) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  if (enter(*s, Service::RegisterPluginVersion, std::to_string(version))) {
    // The flag is set along with the number, so a reported version of 0 can be told from no
    // report. A nil answer leaves both alone.
    s->versionReported = true;
    s->reportedVersion = version;
  }
  return nullptr;
}

}  // namespace

const char* ServiceName(Service s) {
  int i = static_cast<int>(s);
  // The range check lets a Service value cast from an arbitrary int be printed without reading
  // outside the table.
  return i >= 0 && i < kServiceCount ? kServiceNames[i] : "?";
}

// The match is exact, including case, and an unknown name gives an empty optional.
std::optional<Service> ServiceByName(const std::string& name) {
  for (int i = 0; i < kServiceCount; ++i)
    if (name == kServiceNames[i]) return static_cast<Service>(i);
  return std::nullopt;
}

Services::State* Services::state() {
  // There may be no current host, and then this is null. That is why each entry point tests the
  // result before logging anything.
  Host* h = Host::current();
  return h ? h->state_ : nullptr;
}

void* Services::entry(Service svc) {
  // A new service needs a case here besides its name in the table; without one its entry is null.
  // The entries lose their types here, so callers must cast them back to the exact signature.
  switch (svc) {
    case Service::PluginRegisterClass: return reinterpret_cast<void*>(&registerClass);
    case Service::REALBuildString: return reinterpret_cast<void*>(&buildString);
    case Service::REALBuildStringWithEncoding:
      return reinterpret_cast<void*>(&buildStringWithEncoding);
    case Service::REALSetStringEncoding: return reinterpret_cast<void*>(&setStringEncoding);
    case Service::REALConvertString: return reinterpret_cast<void*>(&convertString);
    case Service::REALUnlockString: return reinterpret_cast<void*>(&unlockString);
    case Service::REALLockObject: return reinterpret_cast<void*>(&lockObject);
    case Service::REALUnlockObject: return reinterpret_cast<void*>(&unlockObject);
    case Service::PluginNewInstance: return reinterpret_cast<void*>(&newInstance);
    case Service::REALSetPropValueString: return reinterpret_cast<void*>(&setPropString);
    case Service::REALSetPropValueInteger: return reinterpret_cast<void*>(&setPropInteger);
    case Service::RuntimeRaiseException: return reinterpret_cast<void*>(&raiseException);
    case Service::RuntimeArrayCreateSingleDimBoundedArray:
      return reinterpret_cast<void*>(&createArray);
    case Service::REALGetRBVersion: return reinterpret_cast<void*>(&getVersion);
    case Service::RegisterPluginVersion: return reinterpret_cast<void*>(&registerVersion);
  }
  return nullptr;
}

}  // namespace fakehost
