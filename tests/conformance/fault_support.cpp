/*
 * Puts recording wrappers between the module and the fake host, and applies one fault to the host
 * before the module is started through them. start() sets the fault and passes SpyLookup to the
 * session; each look-up keeps the real service address in g_spy and hands out a wrapper for two of
 * the services. The wrappers note raised exceptions, their objects and message strings in g_spy,
 * which takeRaised() and giveBack() drain before expectBalanced() reads the host's counts.
 * Translated() stands apart and works out the expected exception from a table.
 */
#include "fault_support.h"

#include <new>
#include <typeinfo>

#include <gtest/gtest.h>

namespace conformance {

using fakehost::Host;
using fakehost::PendingException;
using fakehost::Service;
using fakehost::Throw;

namespace {

// What the recording look-up keeps; one session at a time.
struct Spy {
  // Indexed by the Service value. An entry stays null until SpyLookup has found that service, so a
  // wrapper may call through it only after having been handed out.
  void* real[fakehost::kServiceCount] = {};
  std::vector<PendingException> raised;
  std::vector<void*> raisedObjects;
  std::vector<void*> messages;  // non-nil strings set as "Message"
};
Spy g_spy;

template <class Fn>
Fn Real(Service s) {
  return reinterpret_cast<Fn>(g_spy.real[static_cast<int>(s)]);
}

void SpyRaise(void* exception) {
  Real<void (*)(void*)>(Service::RuntimeRaiseException)(exception);
  // Both lists grow together, but takeRaised() empties only the first, so equal indexes need not
  // belong together afterwards.
  if (auto e = Host::current()->takePending()) {
    g_spy.raised.push_back(*e);
    g_spy.raisedObjects.push_back(exception);
  }
}

uint8_t SpySetString(void* object, const char* property, void* value) {
  // Noted ahead of the real call, so giveBack() still knows the string if that call throws.
  if (value) g_spy.messages.push_back(value);
  return Real<uint8_t (*)(void*, const char*, void*)>(Service::REALSetPropValueString)(
      object, property, value);
}

void* SpyLookup(const char* name) {
  void* real = Host::Lookup(name);
  // A service the host does not supply stays null here, so the module never gets a wrapper with
  // nothing behind it.
  if (!real || !name) return real;
  const std::optional<Service> s = fakehost::ServiceByName(name);
  if (!s) return real;
  g_spy.real[static_cast<int>(*s)] = real;
  switch (*s) {
    case Service::RuntimeRaiseException: return reinterpret_cast<void*>(&SpyRaise);
    case Service::REALSetPropValueString: return reinterpret_cast<void*>(&SpySetString);
    default: return real;
  }
}

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::Withheld: return "withheld";
    case Mode::Nil: return "nil";
    case Mode::Throws: return "throws";
    case Mode::ThrowsOnce: return "throws once";
  }
  return "?";
}

// The description an exception of `kind` carries when thrown without a text.
std::string OwnDescription(Throw kind) {
  switch (kind) {
    case Throw::BadAlloc: return std::bad_alloc().what();
    case Throw::BadArrayNewLength: return std::bad_array_new_length().what();
    case Throw::BadCast: return std::bad_cast().what();
    default: return "";  // the others are made from the empty text
  }
}

}  // namespace

const std::vector<Service>& ModuleServices() {
  // Built once, on the first call. Each name must be known to ServiceByName, as its result is
  // dereferenced without a test.
  static const std::vector<Service> services = [] {
    std::vector<Service> out;
    for (const char* name :
         {"PluginRegisterClass", "REALBuildString", "REALBuildStringWithEncoding",
          "REALSetStringEncoding", "REALConvertString", "REALUnlockString", "REALLockObject",
          "REALUnlockObject", "PluginNewInstance", "REALSetPropValueString",
          "REALSetPropValueInteger", "RuntimeRaiseException",
          "RuntimeArrayCreateSingleDimBoundedArray", "REALGetRBVersion",
          "RegisterPluginVersion"})
      out.push_back(*fakehost::ServiceByName(name));
    return out;
  }();
  return services;
}

std::string Describe(const Fault& f) {
  std::string s = f.service ? fakehost::ServiceName(*f.service) : "every service";
  s += std::string(" ") + ModeName(f.mode);
  if (f.mode == Mode::Throws || f.mode == Mode::ThrowsOnce)
    s += " kind " + std::to_string(static_cast<int>(f.kind)) + " \"" + f.what + "\"";
  return s;
}

// RangeError with "x" gives "C++ reports range error: x", and with an empty text "C++ reports
// range error." with a full stop. BadCast with an empty text gets the description of std::bad_cast
// instead. NonStandard returns early and ignores `what`.
Raised Translated(Throw kind, const std::string& what) {
  struct Row {
    const char* base;
    const char* cls;
  };
  Row row{"C++ Exception", "RuntimeException"};
  switch (kind) {
    case Throw::NonStandard:
      return {"RuntimeException", "Sorry, but there was an unnamed C++ Exception."};
    case Throw::BadAlloc:
    case Throw::BadArrayNewLength: row = {"Failed to allocate memory", "OutOfMemoryException"};
      break;
    case Throw::RangeError:
    case Throw::OutOfRange: row = {"C++ reports range error", "OutOfBoundsException"}; break;
    case Throw::OverflowError: row = {"C++ reports overflow error", "OutOfBoundsException"};
      break;
    case Throw::UnderflowError: row = {"C++ reports underflow error", "OutOfBoundsException"};
      break;
    case Throw::BadCast: row = {"C++ Illegal Cast Exception", "IllegalCastException"}; break;
    default: break;
  }
  const std::string description = what.empty() ? OwnDescription(kind) : what;
  return {row.cls, row.base + (description.empty() ? std::string(".") : ": " + description)};
}

// Clearing the shared record here and in the destructor keeps one session's notes out of the next;
// a second session alive at the same time would wipe the first one's.
FaultSession::FaultSession(const Fault& fault) : fault_(fault) { g_spy = Spy{}; }

FaultSession::~FaultSession() { g_spy = Spy{}; }

void FaultSession::start(std::optional<double> version) {
  Host& h = host();
  for (Service s : ModuleServices()) {
    if (!fault_.hits(s)) continue;
    switch (fault_.mode) {
      case Mode::Withheld: h.withhold(s); break;
      case Mode::Nil: h.answerNil(s); break;
      case Mode::ThrowsOnce:
        // Throws on its first call; the host's call hook lifts the fault as
        // the service is entered again, so that every later call behaves.
        h.onCall([&h, s, entered = 0](Service called, int) mutable {
          if (called == s && ++entered == 2) h.throwFrom(s, Throw::None);
        });
        [[fallthrough]];
      case Mode::Throws: h.throwFrom(s, fault_.kind, fault_.what); break;
    }
  }
  // Comes last because the module may look services up while it starts, and has to meet the fault
  // already then.
  session_.start(version, &SpyLookup);
}

std::vector<PendingException> FaultSession::takeRaised() {
  std::vector<PendingException> out;
  out.swap(g_spy.raised);
  return out;
}

void FaultSession::giveBack(const std::vector<void*>& alsoHeld) {
  Host& h = host();
  if (fault_.hits(Service::REALUnlockObject)) {
    // Each list entry gives back one reference. An object listed twice is skipped the second time
    // if the first release ended it.
    std::vector<void*> objects = g_spy.raisedObjects;
    objects.insert(objects.end(), alsoHeld.begin(), alsoHeld.end());
    for (void* o : objects)
      if (h.isObject(o)) h.releaseObject(o);
  }
  if (fault_.hits(Service::REALUnlockString))
    for (void* s : g_spy.messages)
      if (h.isString(s)) h.releaseString(s);
  // Cleared even when the fault hit neither release service, so a second call cannot give the same
  // references back twice.
  g_spy.raisedObjects.clear();
  g_spy.messages.clear();
}

void FaultSession::expectBalanced() {
  std::string report;
  EXPECT_TRUE(host().balanced(&report)) << Describe(fault_) << ":\n" << report;
  EXPECT_EQ(host().badReleases(), 0);
  EXPECT_EQ(host().badHandles(), 0);
}

}  // namespace conformance
