// Inside the fake host: the state of one Host, the lock over every host, and
// what the parts of the fake host share (handles in host_state.cpp, objects
// in host_objects.cpp, the class registry in registry_checks.cpp, the
// services in services.cpp and the services_*.cpp of each family, the public
// members in fake_host.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fakehost/fake_host.h"
#include "sdk/limits.h"

namespace fakehost {

inline constexpr size_t kStandInDataSize = 64;  // an unregistered superclass such as NSPanelQVX
inline constexpr size_t kHandleBlockSize = 16;  // strings and arrays: a tagged block for identity
// Freed blocks kept back so that their addresses are not reused at once.
inline constexpr size_t kQuarantine = 1024;

// Readable forms for the call log and the account of handles.
std::string Hex(uint64_t v, int width = 8);
std::string Ptr(const void* p);
std::string Preview(const std::string& bytes);  // quoted, escaped, at most 40 bytes

// One lock over every host and all their state, so that the module may be
// called from several threads at once, as a host with preemptive threads
// does. It is recursive: a service that runs the module's constructors or
// destructors may be called back from them on the same thread.
extern std::recursive_mutex g_mutex;
struct Lock {
  Lock() { g_mutex.lock(); }
  ~Lock() { g_mutex.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

struct Control {
  int withheld = 0;  // -1: always; N > 0: the next N look-ups
  bool nil = false;
  Throw kind = Throw::None;
  std::string what;
  int throwAfter = 0;
  int normalCalls = 0;
};

// A registered class or control, as objects are made of it: its name, its
// superclass's name, its data size, what the host runs when an object is
// made and freed, its property table and its event table.
struct ClassEntry {
  const void* record = nullptr;  // RawClass or RawControl
  RegistrationKind kind = RegistrationKind::Class;
  std::string name, superName;
  Word dataSize = 0;
  Word constructor = 0, destructor = 0;
  const RawProperty* properties = nullptr;
  Count propertyCount = 0;
  const RawEvent* events = nullptr;
  Count eventCount = 0;
};

struct ObjRec {
  ObjectInfo info;
  std::vector<const ClassEntry*> chain;  // registered classes, base first
  std::vector<size_t> offsets;           // where each chain entry's data starts
  std::map<std::string, void*> strings;    // string and text properties; nil allowed
  std::map<std::string, int64_t> integers;  // integer properties
  std::map<std::string, uint64_t> scalars;  // other scalars, as bits
  std::map<std::string, void*> held;        // object properties, one reference each
};

// Where a Variant keeps the string or text it holds, among its string
// properties (and, after it, the string and text it made of its value).
inline constexpr const char* kVariantValue = " value";

// The classes the host itself has: the exception classes.
bool IsExceptionClass(const std::string& name);
inline bool IsBuiltInClass(const std::string& name) { return IsExceptionClass(name); }

// A property record of the object's classes by name (most derived first),
// and where that class's data starts in the object's instance data.
const RawProperty* FindProperty(const ObjRec& rec, const std::string& name, size_t* offset);

struct Host::State {
  double version = 2024.01;
  Control controls[kServiceCount];
  std::function<void(Service, int)> onCall;
  std::thread::id mainThread = std::this_thread::get_id();
  uint8_t setterAnswer = 1;
  std::set<std::string> removed;

  std::vector<std::string> lookups;
  std::vector<Call> calls;
  int counts[kServiceCount] = {};

  bool versionReported = false;
  int32_t reportedVersion = 0;
  std::vector<Registration> registrations;
  std::vector<std::string> superNames;  // parallel to registrations
  RegisteredRecords records;            // every kind, in call order
  std::deque<ClassEntry> classes;       // classes and controls objects can be made of
  std::map<const void*, HandedFields> handed;  // by record
  std::deque<ClassEntry> builtins;      // host classes a module asked for by name
  std::set<const void*> stringData;     // PluginGetStringData buffers not yet disposed
  std::set<const void*> textData;       // PluginGetTextData records not yet disposed
  int backgroundTasks = 0;
  int eventSlots = 0;  // event slots given out so far

  std::unordered_map<const void*, StringInfo> strings;
  std::unordered_map<const void*, ArrayInfo> arrays;
  std::unordered_map<const void*, ObjRec> objects;
  std::deque<void*> quarantine;
  std::unordered_set<const void*> dead;
  int badReleases = 0;
  int serials = 0;  // handles made so far
  int badHandles = 0;

  void* pending = nullptr;
  int raised = 0;

  Control& control(Service s) { return controls[static_cast<int>(s)]; }

  // --- Handles (host_state.cpp) ---
  void* allocate(size_t size);    // zero-filled; throws std::bad_alloc
  void bury(void* p, size_t size);  // fills, and keeps it back from reuse for a while
  std::string describe(const void* h) const;
  // The live handle of that kind, or null; a non-nil other handle counts as bad.
  StringInfo* liveString(const void* h);
  ObjRec* liveObject(const void* h);
  void* newString(std::string bytes, bool labelled, uint32_t encoding);
  void releaseString(void* h);
  void* newArray(int32_t type, int64_t upperBound);
  void releaseArray(void* h);

  // --- Objects (host_objects.cpp) ---
  void* createObject(const std::string& className);
  void* createObject(const ClassEntry* entry);
  const ClassEntry* classEntry(const std::string& name) const;
  const ClassEntry* classEntryOf(const void* record) const;
  // Where the data of `entry` starts in an object of its class (or a
  // subclass): the host header, then any stand-in superclass data, then
  // each registered superclass's data.
  size_t dataOffset(const ClassEntry* entry) const;
  void releaseObject(void* h);
  void* newBuiltIn(ObjRec rec);  // an exception or a variant: no instance data
  // A Variant holding `v`; a string or text it holds is `value`, one reference
  // of which it takes (released with the variant).
  void* newVariant(VariantInfo v, void* value);
  uint8_t setString(void* obj, const char* prop, void* str);
  uint8_t setInteger(void* obj, const char* prop, int64_t value);
  void raise(void* obj);

  // --- Registry (registry_checks.cpp) ---
  const RawClass* findClass(const std::string& name) const;
  void registerClass(const RawClass* record);
  // A control of either kind: an entry objects can be made of, with the
  // behaviour's constructor and destructor.
  void registerControl(const RawControl* record, RegistrationKind kind);
  // Writes forSystemUse of the record and of its events, as a host does at
  // registration: where the class's data starts, and each event's slot.
  void assignOffsets(ClassEntry& entry, intptr_t* forSystemUse, RawEvent* events, Count count);
};

// Host's friend: how the rest of the fake host names a host's state, and the
// services' entry points (services.cpp, from the rows of service_table.h).
struct Services {
  using State = Host::State;
  static State* state();  // the current host's, or null
  static void* entry(Service svc);
};

// A host's state with the lock held until the end of the full expression
// that makes it, for members that only read or forward:
// `return Locked(state_)->version;`.
class Locked {
 public:
  explicit Locked(Services::State* s) : s_(s) {}
  Services::State* operator->() const { return s_; }

 private:
  const Lock hold_;
  Services::State* s_;
};

}  // namespace fakehost
