// Inside the fake host: the state of one Host, the lock over every host, and
// what the parts of the fake host share (handles and objects in
// host_state.cpp, the class registry in registry_checks.cpp, the services in
// services.cpp, the public members in fake_host.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fake_host.h"

namespace fakehost {

inline constexpr size_t kHeaderSize = 48;
inline constexpr size_t kStandInDataSize = 64;  // an unregistered superclass such as NSPanelQVX
inline constexpr size_t kHandleBlockSize = 16;  // strings and arrays: a tagged block for identity
// Freed blocks kept back so that their addresses are not reused at once.
inline constexpr size_t kQuarantine = 1024;
inline constexpr size_t kMaxDataSize = size_t{1} << 24;
inline constexpr int64_t kMaxTableCount = 100000;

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

struct ObjRec {
  ObjectInfo info;
  std::vector<const RawClass*> chain;  // registered classes, base first
  std::vector<size_t> offsets;         // where each chain entry's data starts
  std::map<std::string, void*> strings;    // string properties; nil allowed
  std::map<std::string, int64_t> integers;  // integer properties
};

struct Host::State {
  double version = 2024.01;
  Control controls[kServiceCount];
  uint8_t setterAnswer = 1;
  std::set<std::string> removed;

  std::vector<std::string> lookups;
  std::vector<Call> calls;
  int counts[kServiceCount] = {};

  bool versionReported = false;
  int32_t reportedVersion = 0;
  std::vector<Registration> registrations;
  std::vector<std::string> superNames;  // parallel to registrations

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

  // --- Objects (host_state.cpp) ---
  void* createObject(const std::string& className);
  void releaseObject(void* h);
  uint8_t setString(void* obj, const char* prop, void* str);
  uint8_t setInteger(void* obj, const char* prop, int64_t value);
  void raise(void* obj);

  // --- Registry (registry_checks.cpp) ---
  const RawClass* findClass(const std::string& name) const;
  void registerClass(const RawClass* record);
};

// Host's friend: how the rest of the fake host names a host's state, and the
// services' entry points (services.cpp).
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
