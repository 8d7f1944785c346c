#include "plugin_host/module_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "exercise/exercise.h"
#include "exercise/isolation.h"
#include "fakehost/fake_host.h"
#include "fakehost/module.h"
#include "invoke/guard.h"
#include "invoke/invoke.h"
#include "plugin_host/checks/checks.h"
#include "plugin_host/checks/records.h"
#include "plugin_host/checks/references.h"
#include "plugin_host/checks/registration.h"
#include "plugin_host/exit_policy.h"
#include "plugin_host/html_checks.h"
#include "plugin_host/junit.h"
#include "plugin_host/output.h"
#include "report/help_page.h"
#include "report/report.h"
#include "surface/surface.h"

namespace testhost {

namespace {

constexpr double kDefaultHostVersion = 2024.01;

testhost::FaultReport MakeFault(const testhost::Where& where, const testhost::CaughtFault& f,
                                const fakehost::Module& module) {
  testhost::FaultReport r;
  r.where = where;
  r.signal = f.name;
  r.description = f.description;
  r.address = f.address;
  const auto* ip = reinterpret_cast<const void*>(static_cast<uintptr_t>(f.instruction));
  if (f.instruction && module.contains(ip))
    r.offset = static_cast<int64_t>(f.instruction - reinterpret_cast<uintptr_t>(module.base()));
  return r;
}

bool AnyNames(const std::vector<std::string>& patterns, const std::string& cls,
              const std::string& member) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
    return testhost::PatternNames(p, cls, member);
  });
}

// Whether the exercise leaves this member out: skipped, not among --only,
// or found to fault or hang in an earlier run.
bool LeftOut(const Options& o, const std::string& cls, const std::string& member) {
  if (AnyNames(o.skip, cls, member)) return true;
  if (const testhost::ChildRun* child = testhost::CurrentChild();
      child && child->skip.count({cls, member}))
    return true;
  const bool own = member == "constructor" || member == "destructor";
  return !o.only.empty() && !own && !AnyNames(o.only, cls, member);
}

// The first pattern of --only or --skip that names no member of the
// surface, as an error; empty when each names one.
std::string Unmatched(const Options& o, const testhost::Surface& surface) {
  const auto names = testhost::MemberNames(surface);
  for (const auto& [option, patterns] : {std::pair{"--only", &o.only}, {"--skip", &o.skip}})
    for (const std::string& p : *patterns)
      if (std::none_of(names.begin(), names.end(),
                       [&](const auto& n) { return testhost::PatternNames(p, n.first, n.second); }))
        return std::string(option) + " " + p +
               ": the module has no class and no CLASS.MEMBER of that name";
  return {};
}

// A phase of module code, guarded, with the supervisor's time limit on it
// (isolation.h): the fault it caught, if any.
std::optional<testhost::CaughtFault> PhaseRun(
    const testhost::Where& where, const std::function<void()>& fn,
    testhost::Catch how = testhost::Catch::Unhandled) {
  testhost::ChildBegins(where);
  std::optional<testhost::CaughtFault> f = testhost::RunGuarded(fn, how);
  testhost::ChildReturned();
  return f;
}

// One run of the module. Each phase in which module code runs is guarded: a
// fault ends the run with r->fault set and everything read before it kept.
struct Run {
  const Options& o;
  const fakehost::Module& module;
  fakehost::Host& host;
  testhost::Report* r;

  bool guarded(testhost::Where where, const std::function<void()>& fn) const {
    std::optional<testhost::CaughtFault> f = PhaseRun(where, fn);
    if (f && !r->fault) r->fault = MakeFault(where, *f, module);  // the first one counts
    return !f;
  }
};

// Start-up as the host calls it (on 32-bit Windows, on a 4-byte aligned
// stack), and what it asked of the host. `effects` is what the call left
// that a host would suffer (the x87 stack, ...), as a problem's text.
bool StartUp(const Run& run, std::string* effects) {
  const Options& o = run.o;
  const bool started = run.guarded(testhost::InPhase(testhost::Phase::StartUp), [&] {
    const void* lookup =
        o.nullLookup ? nullptr : reinterpret_cast<const void*>(&fakehost::Host::Lookup);
    const testhost::Arg arg = testhost::PtrArg(lookup);
    testhost::Invoke(reinterpret_cast<const void*>(run.module.entry()), {&arg, 1},
                     testhost::ResultClass::None, testhost::kHostCall);
    *effects = testhost::EffectsProblem(testhost::LastCallEffects());
  });
  const fakehost::Host& host = run.host;
  testhost::Report* r = run.r;
  if (host.callCount(fakehost::Service::REALGetRBVersion) > 0) r->hostVersion = host.version();
  r->versionWithheld = !r->hostVersion && host.lookupCount("REALGetRBVersion") > 0 &&
                       (o.noVersion || Withheld(o, fakehost::Service::REALGetRBVersion));
  if (host.versionReported()) r->reportedVersion = host.reportedVersion();
  r->startupLookups = host.lookups();
  testhost::AddNotOffered(r->startupLookups, testhost::InPhase(testhost::Phase::StartUp), &r->notOffered);
  return started;
}

// Every registration of every kind, in call order, and the problems of
// start-up and registration; false when reading them faulted.
bool ReadRecords(const Run& run, const testhost::ModuleSpan& span, const std::string& effects) {
  testhost::Report* r = run.r;
  const fakehost::RegisteredRecords records = run.host.records();
  if (!run.guarded(testhost::InPhase(testhost::Phase::Records),
                   [&] { r->surface = testhost::ReadSurface(records, span); }))
    return false;
  if (!effects.empty()) r->surface.problems.push_back("REALPluginMain " + effects);
  AddRegistryProblems(run.host, &r->surface.problems);
  RegistrationProblems(run.o, run.host, &r->surface.problems);
  return true;
}

void ExerciseMembers(const Run& run) {
  testhost::Report* r = run.r;
  r->exercise.emplace();
  testhost::ExerciseState state;
  state.skip = [&](const std::string& cls, const std::string& member) {
    return LeftOut(run.o, cls, member);
  };
  state.onBegin = &testhost::ChildBegins;
  state.notCalled = &r->notCalled;
  state.held = &r->references.held;
  state.marks = &r->marks;
  if (run.guarded(testhost::InPhase(testhost::Phase::Member), [&] {
        testhost::Exercise(run.host, r->surface, &r->surface.problems, &*r->exercise, &state,
                           &r->notOffered);
      }))
    return;
  r->fault->where = state.current;
  // Supervised: the supervisor records it and runs the exercise again without it.
  if (testhost::CurrentChild() && !testhost::LastRun()) testhost::ChildFaulted(*r->fault);
  const std::vector<std::string>& all = run.host.lookups();
  testhost::AddNotOffered(
      std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(state.seen), all.end()),
      state.current, &r->notOffered);
}

// Whether every live handle is one the module holds, with its one reference,
// and nothing else is wrong: then the account is balanced.
bool AllHeld(const fakehost::Host& host, const std::vector<testhost::HeldHandle>& held) {
  if (host.badReleases() || host.badHandles() || host.undisposedData()) return false;
  std::vector<const void*> distinct;
  for (const testhost::HeldHandle& h : held) {
    if (std::find(distinct.begin(), distinct.end(), h.address) != distinct.end()) continue;
    void* p = const_cast<void*>(h.address);
    const int refs = host.isString(p)  ? host.string(p).refs
                     : host.isArray(p) ? host.array(p).refs
                     : host.isObject(p) ? host.object(p).refs
                                        : 0;
    if (refs != 1) return false;
    distinct.push_back(h.address);
  }
  return static_cast<size_t>(host.liveHandles()) == distinct.size();
}

void AccountReferences(const Run& run) {
  testhost::References& refs = run.r->references;
  refs.balanced = run.host.balanced(&refs.report);
  refs.live = run.host.liveHandles();
  refs.badReleases = run.host.badReleases();
  // What the module still holds is its own.
  if (!refs.balanced && !refs.held.empty() && AllHeld(run.host, refs.held)) {
    refs.balanced = true;
    refs.report.clear();
  }
  if (!refs.balanced) testhost::TieReferences(run.host, run.r->marks, &refs);
  if (!refs.balanced) refs.explainedBy = Explanation(run.o, run.host);
}

// The names the module asked the framework for, from the host's log, where
// the services wrote what they answered after " -> " (nothing: nil, as a
// withheld service answers).
void FrameworkNames(const fakehost::Host& host, std::vector<testhost::FrameworkName>* out) {
  for (const fakehost::Call& c : host.calls()) {
    if (c.service != fakehost::Service::REALLoadGlobalMethod &&
        c.service != fakehost::Service::REALLoadObjectMethod &&
        c.service != fakehost::Service::GetInterfaceRoutine &&
        c.service != fakehost::Service::PluginLoadSharedMethod &&
        c.service != fakehost::Service::pluginObjectType)
      continue;
    const size_t arrow = c.detail.rfind(" -> ");
    std::string name = c.detail.substr(0, arrow);
    if (c.service == fakehost::Service::REALLoadGlobalMethod && name.rfind("nil ", 0) == 0)
      name.erase(0, 4);  // no module named: the prototype alone
    const std::string answered = arrow == std::string::npos ? "nil" : c.detail.substr(arrow + 4);
    const std::string service = fakehost::ServiceName(c.service);
    auto it = std::find_if(out->begin(), out->end(), [&](const testhost::FrameworkName& f) {
      return f.service == service && f.name == name && f.answered == answered;
    });
    if (it == out->end()) it = out->insert(out->end(), {service, name, answered, 0});
    ++it->times;
  }
}

// Runs the module's start-up, reads its records and, with --exercise, calls
// its members; then the reference account. A pattern of --only or --skip
// that names nothing ends the run before the exercise, with `unmatched`
// saying so.
void RunModule(const Options& o, const fakehost::Module& module, fakehost::Host& host,
               testhost::Report* r, std::string* unmatched) {
  const Run run{o, module, host, r};
  const testhost::ModuleSpan span{module.base(),
                                  [&](const void* p) { return module.contains(p); }};
  // The registry reads each record as it is handed over, inside this module only.
  testhost::SetRegistryModule(&span);
  struct Unset {
    ~Unset() { testhost::SetRegistryModule(nullptr); }
  } unset;
  std::string effects;
  const bool started = StartUp(run, &effects);
  if (!ReadRecords(run, span, effects)) return;
  if (started && o.exercise) {
    *unmatched = Unmatched(o, r->surface);
    if (!unmatched->empty()) return;
    ExerciseMembers(run);
  }
  FrameworkNames(host, &r->frameworkAsked);
  AccountReferences(run);
}

// Unloads the module (its static destructors, its finalisers or a DLL's
// detach) as a guarded phase, so that a fault there is in the report. Not
// after a fault of the run (the module's state is unknown), nor when an
// earlier supervised run ended while unloading: then the module stays loaded.
void Unload(fakehost::Module* module, testhost::Report* r) {
  const testhost::ChildRun* child = testhost::CurrentChild();
  if (r->fault || (child && child->skipUnload)) {
    module->leaveLoaded();
    return;
  }
  const testhost::Where where = testhost::InPhase(testhost::Phase::Unload);
  if (std::optional<testhost::CaughtFault> f =
          PhaseRun(where, [&] { module->unload(); }, testhost::Catch::FirstChance)) {
    r->fault = MakeFault(where, *f, *module);
    module->leaveLoaded();
  }
}

// What earlier supervised runs found (members left out, an unload that
// ended): the report's too.
void EarlierFindings(testhost::Report* r) {
  if (const testhost::ChildRun* child = testhost::CurrentChild()) {
    r->memberFaults = child->findings;
    if (!r->fault && !r->memberFaults.empty()) r->fault = r->memberFaults.front();
  }
}

// The module loaded, guarded: a fault while the system loader runs its
// initialisers is the report's fault. Where the loader itself handles what
// the module's entry point raises (Windows), a load that failed after a
// fault raised in the module's own code is that fault; a load that succeeded
// saw only exceptions the module handled. False when it cannot be loaded.
bool Load(const std::string& path, std::optional<fakehost::Module>* module, testhost::Report* r,
          std::string* error) {
  std::optional<testhost::CaughtFault> loadFault = PhaseRun(
      testhost::InPhase(testhost::Phase::Load),
      [&] { *module = fakehost::Module::load(path, error); }, testhost::Catch::Loader);
  if (!loadFault && !module->has_value())
    if (std::optional<testhost::SeenFault> seen = testhost::FirstSeen();
        seen && fakehost::Module::IsLastCopy(seen->image))
      loadFault = seen->fault;
  if (loadFault) {
    fakehost::Module::RemoveInterruptedCopy();
    r->fault.emplace();
    r->fault->where = testhost::InPhase(testhost::Phase::Load);
    r->fault->signal = loadFault->name;
    r->fault->description = loadFault->description;
    r->fault->address = loadFault->address;
    return true;
  }
  return module->has_value();
}

// The host as the options make it.
void SetUp(const Options& o, fakehost::Host* host) {
  host->setVersion(o.hostVersion.value_or(kDefaultHostVersion));
  if (o.noVersion) host->withhold(fakehost::Service::REALGetRBVersion);
  for (auto [svc, n] : o.withheld) host->withhold(svc, n);
}

// The help page lists the faults among the problems.
void FaultsAsProblems(testhost::Report* r) {
  if (!r->memberFaults.empty()) {
    for (const testhost::FaultReport& f : r->memberFaults)
      r->surface.problems.push_back(testhost::FaultLine(f));
  } else if (r->fault) {
    r->surface.problems.push_back(testhost::FaultLine(*r->fault));
  }
}

// After the report is written: the faults' lines on standard error, and
// the exit status. A fault that ended the run ends the process here.
int End(const Options& o, const testhost::Report& r, std::optional<fakehost::Module>* module,
        bool written, int writeErrno, int code, const std::string& unwritten = "") {
  const std::string name = unwritten.empty() ? OutputName(o) : unwritten;
  if (!r.memberFaults.empty()) {
    // The run completed; the members left out are findings.
    for (const testhost::FaultReport& f : r.memberFaults)
      std::fprintf(stderr, "plugin-host: %s\n", testhost::FaultLine(f).c_str());
    if (!written)
      return Fail("cannot write " + name + ": " + std::strerror(writeErrno));
    return code;
  }
  if (r.fault) {
    std::fprintf(stderr, "plugin-host: %s\n", testhost::FaultLine(*r.fault).c_str());
    if (!written)
      std::fprintf(stderr, "plugin-host: cannot write %s: %s\n", name.c_str(),
                   std::strerror(writeErrno));
    if (*module) (*module)->removeCopy();
    const int status = written ? code : 2;
    testhost::ChildEnds(status);  // a supervised child's report is written
    testhost::EndAfterFault(status);
  }
  if (!written) return Fail("cannot write " + name + ": " + std::strerror(writeErrno));
  return code;
}

// The report written, and the exit status.
int Finish(const Options& o, const testhost::FailOn& failOn, testhost::Report& r,
           std::optional<fakehost::Module>* module) {
  // The findings, decided once: the report names them, the exit status follows them.
  const std::vector<Finding> found = ModuleFindings(r);
  for (Finding f : found) r.findings.push_back(FindingName(f));
  // The page lists the faults among its problems; they are no finding of the
  // problems check, as in the other forms.
  if (o.html) FaultsAsProblems(&r);
  const std::string out = o.html   ? testhost::ToHtml(r, testhost::ModuleCheckMatrix(
                                        r, r.surface.problems.empty() ? "top" : "problems"))
                          : o.json ? testhost::ToJson(r).dump(2) + "\n"
                                   : testhost::ToText(r);
  bool written = Write(o.output, out);
  int writeErrno = errno;
  if (written && !o.junit.empty()) {
    written = Write(o.junit, ModuleJunit(testhost::ToJson(r), failOn, SecondsRunning()));
    writeErrno = errno;
    if (!written) return End(o, r, module, false, writeErrno, 2, o.junit);
  }
  return End(o, r, module, written, writeErrno, ExitStatus(found, failOn));
}

// The run itself: load, start-up, records, members, unload, report.
int RunAndReport(const Options& o, const testhost::FailOn& failOn) {
  std::string error;
  testhost::Report r;
  r.module = o.module;
  r.lookupGiven = !o.nullLookup;
  std::optional<fakehost::Module> module;
  if (!Load(o.module, &module, &r, &error)) return Fail(error);
  fakehost::Host host;
  SetUp(o, &host);
  if (module) {
    std::string unmatched;
    RunModule(o, *module, host, &r, &unmatched);
    if (!unmatched.empty()) return Fail(unmatched);
    Unload(&*module, &r);
  }
  EarlierFindings(&r);
  return Finish(o, failOn, r, &module);
}

// The report of a run whose child ended without writing one: what the
// supervisor learnt, the ending last.
int ReportEnding(const Options& o, const testhost::FailOn& failOn,
                 const testhost::Supervised& s) {
  testhost::Report r;
  r.module = o.module;
  if (!s.ending) return Fail("the supervised run could not be completed");
  r.fault = s.earlier.empty() ? *s.ending : s.earlier.front();
  if (!s.earlier.empty()) {
    r.memberFaults = s.earlier;
    r.memberFaults.push_back(*s.ending);
  }
  std::optional<fakehost::Module> none;
  return Finish(o, failOn, r, &none);
}

}  // namespace

int ModuleMain(const Options& o) {
  std::string error;
  testhost::FailOn failOn;
  if (!testhost::ParseFailOn(o.failOn.value_or("default"), Scope::Module, &failOn, &error))
    return Fail(error);
  if (!o.output.empty() && SameFile(o.output, o.module))
    return Fail("--output " + o.output + " names the module file; the report would overwrite it");
  if (!o.junit.empty() && SameFile(o.junit, o.module))
    return Fail("--junit " + o.junit + " names the module file; the report would overwrite it");

  // The run's folder (module copies) is made before the first child, so that
  // what removes it however the run ends watches the supervisor and its children.
  std::string noFolder;
  (void)testhost::ScratchFolder(&noFolder);  // a load that needs it says why it failed
  // The run is made in a supervised child process (see isolation.h); here
  // the supervisor waits and answers the exit status of the run that
  // completed, or reports how the run ended without a report.
  if (std::optional<testhost::Supervised> s = testhost::Supervise(o.channel, o.timeLimit)) {
    if (s->status) return *s->status;
    return ReportEnding(o, failOn, *s);
  }
  const int status = RunAndReport(o, failOn);
  testhost::ChildEnds(status);  // in a supervised child, ends it here
  return status;
}

}  // namespace testhost
