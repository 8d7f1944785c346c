/*
 * Watches the calls the module makes to selected host services and gives each test a clean
 * starting state. SpyLookup asks the host for an entry and, where a shim exists, keeps the real
 * entry and returns the shim, which logs the call, runs the test's action and forwards it. Log,
 * counters, actions and real entries live in one shared object, so a shim works only after its
 * look-up. The fixture resets that object around each test, and its TearDown turns leaks and
 * forgotten exceptions into failures.
 */
#include "support.h"

#include <array>
#include <cstring>

#include "host/services.h"
#include "host/startup.h"
#include "runtime/trace.h"

namespace unit {
namespace {

// The arrays are indexed by the numeric value of Service.
struct Spy {
  std::vector<SpyCall> log;
  // A slot stays null until SpyLookup has answered for that service.
  std::array<void*, fakehost::kServiceCount> real{};
  std::array<std::function<void(int)>, fakehost::kServiceCount> actions;
  std::array<int, fakehost::kServiceCount> counts{};
};

// The shims are plain functions without a context argument, so their state has to be reachable
// globally.
Spy& spy() {
  static Spy s;
  return s;
}

// The type is not checked: Fn must match the real entry's signature exactly.
template <class Fn>
Fn real(Service s) {
  return reinterpret_cast<Fn>(spy().real[static_cast<int>(s)]);
}

// Logs the call, then runs the test's action (which may throw); the caller
// forwards it and fills in the answer at the returned index.
size_t record(SpyCall call) {
  Spy& sp = spy();
  // Taken before the call is forwarded, so a test can tell which blocks were released ahead of it.
  call.blockReleasesBefore = fakeplatform::ReleaseCount();
  sp.log.push_back(call);
  // An index stays valid when the log grows; a reference into the vector might not.
  const size_t at = sp.log.size() - 1;
  const int i = static_cast<int>(call.service);
  // Counted and logged before the action runs, so the first call is number 1 and a call whose
  // action throws is still on record.
  const int n = ++sp.counts[i];
  if (sp.actions[i]) sp.actions[i](n);
  return at;
}

void answered(size_t at, const void* result) { spy().log[at].result = result; }

// Unlike the build and convert shims, this one does not log the host's answer.
void* registerClass(void* rec) {
  record({.service = Service::PluginRegisterClass, .data = rec});
  return real<void* (*)(void*)>(Service::PluginRegisterClass)(rec);
}

void* buildString(const void* data, int32_t length) {
  const size_t at = record({.service = Service::REALBuildString, .data = data, .length = length});
  void* r = real<void* (*)(const void*, int32_t)>(Service::REALBuildString)(data, length);
  answered(at, r);
  return r;
}

void* buildStringWithEncoding(const void* data, int32_t length, uint32_t encoding) {
  const size_t at = record({.service = Service::REALBuildStringWithEncoding, .data = data,
                            .length = length, .encoding = encoding});
  void* r = real<void* (*)(const void*, int32_t, uint32_t)>(
      Service::REALBuildStringWithEncoding)(data, length, encoding);
  answered(at, r);
  return r;
}

void setStringEncoding(void* string, uint32_t encoding) {
  record({.service = Service::REALSetStringEncoding, .data = string, .encoding = encoding});
  real<void (*)(void*, uint32_t)>(Service::REALSetStringEncoding)(string, encoding);
}

void* convertString(void* string, uint32_t encoding) {
  const size_t at =
      record({.service = Service::REALConvertString, .data = string, .encoding = encoding});
  void* r = real<void* (*)(void*, uint32_t)>(Service::REALConvertString)(string, encoding);
  answered(at, r);
  return r;
}

void unlockString(void* string) {
  record({.service = Service::REALUnlockString, .data = string});
  real<void (*)(void*)>(Service::REALUnlockString)(string);
}

// A null name is logged as "(null)" but forwarded as null.
void* newInstance(const char* className) {
  const size_t at = record({.service = Service::PluginNewInstance,
                            .text = className != nullptr ? className : "(null)"});
  void* r = real<void* (*)(const char*)>(Service::PluginNewInstance)(className);
  answered(at, r);
  return r;
}

// The services the spy stands between the module and the host for; every
// other look-up is answered by the host's own entry.
struct Shim {
  Service service;
  void* entry;
};
// The casts hide any mismatch, so each function must keep the signature its service is called
// with.
const Shim kShims[] = {
    {Service::PluginRegisterClass, reinterpret_cast<void*>(&registerClass)},
    {Service::REALBuildString, reinterpret_cast<void*>(&buildString)},
    {Service::REALBuildStringWithEncoding, reinterpret_cast<void*>(&buildStringWithEncoding)},
    {Service::REALSetStringEncoding, reinterpret_cast<void*>(&setStringEncoding)},
    {Service::REALConvertString, reinterpret_cast<void*>(&convertString)},
    {Service::REALUnlockString, reinterpret_cast<void*>(&unlockString)},
    {Service::PluginNewInstance, reinterpret_cast<void*>(&newInstance)},
};

void* shimFor(Service s) {
  for (const Shim& shim : kShims)
    if (shim.service == s) return shim.entry;
  return nullptr;
}

}  // namespace

void* SpyLookup(const char* name) {
  void* entry = fakehost::Host::Lookup(name);
  const auto s = fakehost::ServiceByName(name);
  // A withheld service must look missing to the module, so a null answer is passed on and not
  // replaced by a shim.
  if (entry == nullptr || !s) return entry;
  void* shim = shimFor(*s);
  if (shim == nullptr) return entry;
  spy().real[static_cast<int>(*s)] = entry;
  return shim;
}

const std::vector<SpyCall>& SpyLog() { return spy().log; }

std::vector<Service> SpiedServices() {
  std::vector<Service> out;
  for (const SpyCall& c : spy().log) out.push_back(c.service);
  return out;
}

// Replaces an earlier action for the same service and stays in force until ResetSpy.
void OnCall(Service s, std::function<void(int)> action) {
  spy().actions[static_cast<int>(s)] = std::move(action);
}

void ResetSpy() {
  // The forwarding entries stay: slots that already hold a shim keep working.
  Spy& sp = spy();
  sp.log.clear();
  sp.actions = {};
  sp.counts = {};
}

UnitTest::UnitTest() {
  cocoa::ResetModuleState();
  fakeplatform::Reset();
  ResetSpy();
}

// The body runs before the fixture's members are destroyed, so the module drops its state first.
UnitTest::~UnitTest() {
  cocoa::ResetModuleState();
  ResetSpy();
}

void UnitTest::TearDown() {
  // Taking the exception clears it and gives the message its class and text.
  if (host.hasPending()) {
    const auto e = host.takePending();
    ADD_FAILURE() << "an exception was left pending: " << e->className << " \"" << e->message
                  << "\"";
  }
  std::string report;
  EXPECT_TRUE(host.balanced(&report)) << report;
  EXPECT_EQ(host.badReleases(), 0);
  EXPECT_EQ(fakeplatform::LiveBlocks(), 0) << "global-heap blocks not released";
  for (const std::string& p : fakeplatform::Problems()) ADD_FAILURE() << "platform: " << p;
}

// The new table drops entries found under an earlier Bind, so they are looked up again. The
// definition version is not touched.
void UnitTest::Bind(double version, bool useSpy) {
  cocoa::hostVersion = version;
  cocoa::hostServices = cocoa::HostServiceTable{};
  cocoa::hostServices.resolver = useSpy ? &SpyLookup : &fakehost::Host::Lookup;
}

void UnitTest::SetTrace(bool on) { cocoa::SetTraceEnabled(on ? 1 : 0); }

fakehost::PendingException UnitTest::TakePending() {
  auto e = host.takePending();
  // Fails the test and returns an empty value, since reading an empty optional would be undefined.
  if (!e) {
    ADD_FAILURE() << "no exception is pending";
    return {};
  }
  return *e;
}

// A dead or null string gives marker text, so the comparison fails with a readable message.
std::string UnitTest::Bytes(const void* string) const {
  if (string == nullptr || !host.isString(string)) return "<not a live host string>";
  return host.string(string).bytes;
}

uint32_t UnitTest::Encoding(const void* string) const {
  // A marker that matches none of the labels the tests expect.
  if (string == nullptr || !host.isString(string)) return 0xDEADBEEF;
  return host.string(string).encoding;
}

void UnitTest::Release(const void* string) {
  // Null is accepted, so a result may be released without testing it first.
  if (string != nullptr) host.releaseString(const_cast<void*>(string));
}

}  // namespace unit
