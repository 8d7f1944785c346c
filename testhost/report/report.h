// What plugin-host reports about a module: its start-up, the surface it
// registered and what its members answered, in two forms: aligned text for a
// terminal, and JSON with sorted keys.
#pragma once

#include <cstdint>
#include <optional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "surface/surface.h"

namespace testhost {

// The kinds of call that the exercise makes, and their names in reports: a
// property's getter and setter, of an instance or shared; a method of an
// instance, a shared one and a module's, each also as a call that leaves its
// omissible parameters out (...Defaults); a method's setter; a "Constructor"
// method called again with word 0 of the instance data (the native handle)
// set to kHandleWord; and a class's own constructor and destructor while the
// host makes or destroys an object. None outside the member phase.
enum class CallKind : uint8_t {
  None,
  Getter, Setter, SharedGetter, SharedSetter,
  Method, MethodDefaults, SharedMethod, SharedMethodDefaults, ModuleMethod, ModuleMethodDefaults,
  MethodSetter, ConstructorWithHandle, Constructor, Destructor,
};
inline constexpr const char* kCallKindNames[] = {
    "",
    "getter", "setter", "sharedGetter", "sharedSetter",
    "method", "methodDefaults", "sharedMethod", "sharedMethodDefaults",
    "moduleMethod", "moduleMethodDefaults",
    "methodSetter", "constructorWithHandle", "constructor", "destructor"};
static_assert(std::size(kCallKindNames) == static_cast<size_t>(CallKind::Destructor) + 1);
inline const char* CallKindName(CallKind k) { return kCallKindNames[static_cast<int>(k)]; }
inline CallKind CallKindNamed(std::string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kCallKindNames)); ++i)
    if (name == kCallKindNames[i]) return static_cast<CallKind>(i);
  return CallKind::None;
}
// A method's call with its omissible parameters left out; other kinds have none.
inline CallKind WithDefaults(CallKind method) {
  switch (method) {
    case CallKind::Method: return CallKind::MethodDefaults;
    case CallKind::SharedMethod: return CallKind::SharedMethodDefaults;
    case CallKind::ModuleMethod: return CallKind::ModuleMethodDefaults;
    default: return CallKind::None;
  }
}

// The result type of a call as reports name it: Integer, Boolean, ..., or none.
inline const char* ResultTypeName(const std::optional<TypeKind>& type) {
  return type ? KindName(*type) : "none";
}

// One call made by the exercise, and what it answered.
struct CallRecord {
  std::string cls, member;
  CallKind call = CallKind::None;
  std::optional<std::string> declaration;
  std::optional<TypeKind> resultType;  // nothing for a call without a result
  uint64_t bits = 0;
  std::string handleName;  // a host handle's stable name ("string#3"), shown for its bits
  Json value;              // null for nil pointers and for none
  std::vector<Json> byref;  // by-reference arguments after the call
  Json raised;             // null, or {class, message, errorNumber}
  // Setters whose property has a getter: the getter's answer right after the
  // assignment, and whether the value was kept (null: cannot tell, because the
  // type is an object or array or the getter answered the assigned value before).
  std::optional<Json> readBack;
  Json kept;
};

// What the exercise did not call, and why: a member whose by-reference
// structure cannot be sized, a control's behaviour (no window), a database
// engine's, cursor's or table's function (no connection), a property the
// host stores itself (its initial value read from a new object's data).
// `call` is None for what is no member call.
struct NotCalled {
  std::string cls, member;
  CallKind call = CallKind::None;
  std::optional<std::string> declaration;
  std::string reason;
  Json initial;  // a host-stored property: its value in a new object's data; else null
};

// A handle the module still holds at the end: a property of a module or a
// shared one answers it (`by`, "Class.Property"), with the module's one
// reference. What it holds is its own, not a leak.
struct HeldHandle {
  std::string handle;  // its stable name, "string#4"
  std::string by;
  const void* address = nullptr;
};

// Where a live handle was made, or a bad release was made: the call under
// way ("start-up" before any).
struct TiedReference {
  std::string handle;  // "string#8"; empty for a bad release
  std::string by;      // "CompleteQVX.Keep (moduleMethod)", or "start-up"
};

// A name the module asked the framework for (a global method, an object's
// method, a class), what the host answered, and how often it was asked.
struct FrameworkName {
  std::string service, name, answered;
  int times = 0;
};

struct References {
  bool balanced = true;
  int live = 0;
  std::vector<HeldHandle> held;
  // Each handle left over that the module does not hold, and each bad
  // release, tied to the call that made it.
  std::vector<TiedReference> leftOver, releasedTooOften;
  int badReleases = 0;
  std::string report;
  // The withheld release services (looked up and answered nil) that account
  // for every live handle, when there is no bad release; empty otherwise.
  std::vector<std::string> explainedBy;
  bool explained() const { return !balanced && !explainedBy.empty(); }
};

// The phases in which module code runs, in order, and their names in reports.
enum class Phase : uint8_t { None, Load, StartUp, Records, Member, Unload };
inline constexpr const char* kPhaseNames[] = {"", "load", "start-up", "records", "member",
                                              "unload"};
static_assert(std::size(kPhaseNames) == static_cast<size_t>(Phase::Unload) + 1);
inline const char* PhaseName(Phase p) { return kPhaseNames[static_cast<int>(p)]; }
inline Phase PhaseNamed(std::string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kPhaseNames)); ++i)
    if (name == kPhaseNames[i]) return static_cast<Phase>(i);
  return Phase::None;
}

// Where module code ran when something happened: the phase and, in the
// member phase, the call (a member, or a class's "constructor" or
// "destructor" while the host made or destroyed an object).
struct Where {
  Phase phase = Phase::None;
  std::string cls, member;
  CallKind call = CallKind::None;
  std::optional<std::string> declaration;
  bool operator==(const Where&) const = default;
};
inline Where InPhase(Phase phase) {
  Where w;
  w.phase = phase;
  return w;
}

// The exercise's calls in order, with the host's counts as each began: the
// handles made so far and the bad releases so far.
struct CallMark {
  int handlesMade = 0, badReleases = 0;
  Where where;
};

// A hardware fault in the module, caught: the report ends there. Or a
// phase that did not return within the time limit (`timedOut`, signal
// TIMEOUT), or the process that the module ended itself (`ended`: an exit
// of its own, `exitStatus` set, signal EXIT; or a signal that is no fault,
// named in `signal`).
struct FaultReport {
  Where where;
  std::string signal;       // SIGSEGV, EXCEPTION_ACCESS_VIOLATION, ...
  std::string description;  // "invalid memory access", ...
  std::optional<uint64_t> address;  // the data address of an access fault
  std::optional<int64_t> offset;    // of the faulting instruction, when inside the module
  bool timedOut = false;  // a phase that did not return within the time limit
  bool ended = false;     // the module ended the process
  std::optional<int> exitStatus;  // with `ended`: the status it exited with
};

// A service name the module looked up that this host does not offer (it got
// nil), where it asked, and how often there.
struct NotOffered {
  std::string service;
  Where where;
  int lookups = 0;
};

struct Report {
  std::string module;
  std::optional<double> hostVersion;  // what REALGetRBVersion answered, when it was called
  bool versionWithheld = false;       // looked up, and withheld
  std::optional<int32_t> reportedVersion;
  std::vector<std::string> startupLookups;
  std::vector<NotOffered> notOffered;
  bool lookupGiven = true;  // REALPluginMain was given a look-up function
  Surface surface;
  std::optional<std::vector<CallRecord>> exercise;
  std::vector<NotCalled> notCalled;  // by the exercise, in the order met
  std::vector<CallMark> marks;       // the exercise's calls, for the reference account
  std::vector<FrameworkName> frameworkAsked;
  References references;
  std::optional<FaultReport> fault;
  // Every member that faulted, ended the process or did not return, in the
  // order found, the exercise going on without them, and last the unload
  // when it did one of these (the report is then of a run that did not
  // unload). `fault` is then the first of them.
  std::vector<FaultReport> memberFaults;
  // The names of what the checks found, in their rows' order.
  std::vector<std::string> findings;
};

// The layout version of the JSON report, "schema".
inline constexpr int kReportSchema = 6;
// The layout versions of a package check's JSON and of diff's.
inline constexpr int kPackageReportSchema = 3;
inline constexpr int kDiffReportSchema = 2;

// The one line that names a fault: "the module faulted in member
// FixtureQVX.Poke (method ...): SIGSEGV, invalid memory access at 0x0".
std::string FaultLine(const FaultReport& fault);
// "NSAlertQVX.runModal (method \"runModal as integer\")"
std::string CallText(const Where& w);

Json ToJson(const Report& report);
std::string ToText(const Report& report);

}  // namespace testhost
