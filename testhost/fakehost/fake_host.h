// A headless stand-in for the Xojo host: the services a plug-in looks up by
// name (service_table.h lists them, with what each answers), with
// reference-counted strings and texts that carry an encoding, objects with
// the host's object header, arrays, exception objects, a registry of every
// kind of record that validates the classes it is handed, per-service fault
// controls, a log of look-ups and calls, and an account of every reference.
//
// The host's services are plain C functions, so one Host object at a time is
// the current one; constructing a Host makes it current.
//
// Every service and every member below takes one recursive lock, so a module
// may be called from several threads at once, as a host with preemptive
// threads calls it. The references that the log and record accessors return
// are for reading while no other thread calls the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sdk/record_view.h"
#include "sdk/registration.h"
#include "sdk/service_table.h"

namespace fakehost {

// A host object starts with a header of the host's own; the instance data of
// a class without a registered superclass follows it. This project's module
// addresses its data at this same offset (its kObjectHeaderBytes).
inline constexpr size_t kObjectHeaderSize = 48;

#define FAKEHOST_SERVICE_ENUM(name, ...) name,
enum class Service : int { FAKEHOST_SERVICES(FAKEHOST_SERVICE_ENUM, FAKEHOST_SERVICE_ENUM, FAKEHOST_SERVICE_ENUM) };
#undef FAKEHOST_SERVICE_ENUM
#define FAKEHOST_SERVICE_ONE(...) +1
inline constexpr int kServiceCount = 0 FAKEHOST_SERVICES(FAKEHOST_SERVICE_ONE, FAKEHOST_SERVICE_ONE, FAKEHOST_SERVICE_ONE);
#undef FAKEHOST_SERVICE_ONE

// What a service answers: a working implementation, or nil, zero or false
// for a service that needs a window, graphics, a picture, a file or a
// database.
enum class ServiceAnswer : uint8_t { Real, Neutral };

// One row of the service table, in the order of service_table.h.
struct ServiceRow {
  Service service;
  const char* name;
  void* entry;  // the C function that Host::Lookup hands out
  ServiceAnswer answer;
};
// All kServiceCount rows; row i is Service i.
const ServiceRow* ServiceRows();
const char* ServiceName(Service s);
std::optional<Service> ServiceByName(const std::string& name);

// What a service can be made to throw while the module calls it.
enum class Throw {
  None,
  BadAlloc,           // std::bad_alloc
  BadArrayNewLength,  // std::bad_array_new_length
  RangeError,         // std::range_error
  OutOfRange,         // std::out_of_range
  OverflowError,      // std::overflow_error
  UnderflowError,     // std::underflow_error
  BadCast,            // std::bad_cast
  LengthError,        // std::length_error (no row of its own)
  RuntimeError,       // std::runtime_error
  NonStandard,        // an int: not a standard exception
};

// Encodings of the host's scheme that the fake host can convert between.
// REALConvertString reads an unlabelled string, and one labelled kNone, as
// UTF-8; it answers nil when either side is a code outside this list (kNone
// as a target included). Bytes that are invalid in the source become U+FFFD,
// characters the target cannot hold become U+FFFD there or '?'.
namespace enc {
inline constexpr uint32_t kMacRoman = 0x00000000;
inline constexpr uint32_t kUTF16 = 0x00000100;
inline constexpr uint32_t kISOLatin1 = 0x00000201;
inline constexpr uint32_t kWindowsLatin1 = 0x00000500;
inline constexpr uint32_t kASCII = 0x00000600;
inline constexpr uint32_t kUTF8 = 0x08000100;
inline constexpr uint32_t kUTF32 = 0x0C000100;
inline constexpr uint32_t kNone = 0x0000FFFF;
}  // namespace enc

// Every handle also has a serial number, counted from 1 in the order the host
// made them: a name that is the same from run to run, unlike its address.
struct StringInfo {
  std::string bytes;
  bool labelled = false;  // REALBuildString makes unlabelled strings
  uint32_t encoding = 0;
  int refs = 0;
  int serial = 0;
  bool text = false;  // a Text (PluginBuildText): always UTF-8
};

struct ArrayInfo {
  int32_t elementType = 0;
  int64_t upperBound = 0;
  int refs = 0;
  int serial = 0;
  // The elements' bits; strings, texts and objects are handles the array
  // holds a reference to. Always upperBound + 1 of them.
  std::vector<uint64_t> elements;
};

// The types of value a Variant the host made can hold (the variant
// services), as the language names them.
enum class VariantType {
  Integer, Int32, Int64, UInt32, UInt64, Single, Double, Boolean, Color, Currency, Ptr, OSType,
  String, CString, WString, PString, Text, Structure,
};
const char* VariantTypeName(VariantType t);

// What a Variant holds: its type and its value, a number's bits (an integer
// sign- or zero-extended to 64 bits, a Double's or Single's own bits, a
// Currency in ten-thousandths) or the bytes of a string, text or structure
// (a WString's as UTF-8).
struct VariantInfo {
  VariantType type = VariantType::Integer;
  uint64_t bits = 0;
  std::string bytes;
};

struct ObjectInfo {
  std::string className;  // "Variant" for a variant
  size_t dataSize = 0;  // bytes of instance data past the host's object header
  int refs = 0;
  bool isException = false;
  int serial = 0;
  std::optional<VariantInfo> variant;
};

struct LiveCounts {
  int strings = 0, arrays = 0, objects = 0;
};

struct PendingException {
  std::string className;
  bool hasMessage = false;     // "Message" was set to a non-nil string
  std::string message;         // its bytes
  uint32_t messageEncoding = 0;
  bool hasErrorNumber = false;
  int64_t errorNumber = 0;
};

struct Call {
  Service service;
  std::string detail;  // arguments in readable form
};

struct Registration {
  const RawClass* record;     // as handed over
  std::string name;
  std::vector<std::string> problems;  // empty when the record is well-formed
};

// What a module left in the fields the host writes at registration, read
// before the host wrote them: a class's or control's forSystemUse and each
// of its events' (in table order).
struct HandedFields {
  intptr_t forSystemUse = 0;
  std::vector<intptr_t> eventSlots;
};

class Host {
 public:
  Host();
  ~Host();  // stops being current; frees whatever is left
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host* current();
  // The look-up function to pass to REALPluginMain. With no current host it answers null.
  static void* Lookup(const char* name);

  // --- Host version -------------------------------------------------------
  void setVersion(double v);  // REALGetRBVersion answers v (default 2024.01)
  double version() const;

  // --- Per-service controls -------------------------------------------------
  // Withheld: the look-up answers null; with firstLookups > 0 only the first
  // N look-ups of that name (counted from this call) answer null, later ones
  // the entry point; firstLookups == 0 lifts the withholding.
  void withhold(Service s, int firstLookups = -1);
  // Present, but answers nil (or false, for the property setters; 0.0 for the
  // version) and does nothing else: no handle is made, locked or released, no
  // class registered, no exception recorded.
  void answerNil(Service s, bool on = true);
  // Present, but throws `kind` (with `what` as its text) on every call after
  // the first `afterCalls` calls, which behave normally.
  void throwFrom(Service s, Throw kind, std::string what = "", int afterCalls = 0);
  // The value REALSetPropValueString/Integer answer when they succeed (default 1).
  void setPropertySetterAnswer(uint8_t byte);
  // Called as each service is entered, after it is logged and before its
  // controls apply, with the service and its call count (from 1); it may
  // throw, and the exception leaves the service as a throwFrom one does.
  // An empty function removes the hook.
  void onCall(std::function<void(Service, int)> hook);
  // PluginNewInstance answers nil for this class name (e.g. "UnsupportedOperationException").
  void removeClass(const std::string& className);
  void resetControls();

  // --- Logs ------------------------------------------------------------------
  const std::vector<std::string>& lookups() const;  // every name asked for, in order
  int lookupCount(const std::string& name) const;
  const std::vector<Call>& calls() const;           // every service call, in order
  int callCount(Service s) const;
  void clearLogs();  // also restarts the counts: callCount, lookupCount, raisedCount

  // --- Start-up as seen by the host -------------------------------------------
  bool versionReported() const;   // RegisterPluginVersion was called
  int32_t reportedVersion() const;
  const std::vector<Registration>& registrations() const;  // PluginRegisterClass, in order
  // Every registration service call of every kind, in call order.
  const RegisteredRecords& records() const;
  // For a registered class or control record: its fields as handed over.
  std::optional<HandedFields> handed(const void* record) const;
  const RawClass* findClass(const std::string& name) const;

  // --- Strings -----------------------------------------------------------------
  void* newString(const std::string& bytes, uint32_t encoding);  // one reference, the caller's
  bool isString(const void* handle) const;
  const StringInfo& string(const void* handle) const;  // must be a live string
  void releaseString(void* handle);                      // as REALUnlockString

  // --- Arrays ------------------------------------------------------------------
  void* newArray(int32_t elementType, int64_t upperBound);  // one reference, the caller's
  bool isArray(const void* handle) const;
  const ArrayInfo& array(const void* handle) const;
  void releaseArray(void* handle);

  // --- Objects -------------------------------------------------------------------
  // Creates an object the way the host does: the object header, then zero-filled
  // instance data for the class and its ancestors (a class of unknown name,
  // such as NSPanelQVX, stands in as a superclass with 64 bytes of data),
  // then runs the registered constructors, base class first. One reference,
  // the caller's.
  void* createObject(const std::string& className);
  // Releases one reference; at zero the destructors run (most derived first)
  // and the object is freed.
  void releaseObject(void* object);
  bool isObject(const void* handle) const;
  const ObjectInfo& object(const void* handle) const;
  static uint8_t* instanceData(void* object) {
    return static_cast<uint8_t*>(object) + kObjectHeaderSize;
  }

  // --- Exceptions ------------------------------------------------------------------
  // The exception RuntimeRaiseException left, if any; taking it releases the
  // host's reference to it.
  std::optional<PendingException> takePending();
  bool hasPending() const;
  int raisedCount() const;  // RuntimeRaiseException calls since start or clearLogs()

  // --- Accounting --------------------------------------------------------------------
  // True when every string, object and array the module obtained was released
  // or handed back, and nothing was released twice or after it was freed.
  // `report` lists what is not. Handles the test itself holds are listed too,
  // so release them first.
  bool balanced(std::string* report = nullptr) const;
  int liveHandles() const;
  LiveCounts liveCounts() const;
  int badReleases() const;  // releases of unknown or already freed handles
  int handlesMade() const;  // serial numbers given so far: the last handle's
  // Non-nil handles handed to a service that are not live handles of the kind
  // it takes (e.g. a freed string given to REALConvertString); balanced()
  // counts them as faults too.
  int badHandles() const;
  // String and text data (PluginGetStringData, PluginGetTextData) not yet
  // disposed of; balanced() counts them too.
  int undisposedData() const;

 private:
  struct State;
  friend struct Services;  // the C-ABI service functions
  State* state_;
};

}  // namespace fakehost
