// plugin-host: a headless stand-in host. Loads a plug-in module, runs its
// start-up against the fake host, prints what it registered and, on request,
// calls every member through its declared signature.
//
// Exit codes: 0 all well; 1 the module registered malformed records, a member
// misbehaved or references are unbalanced; 2 the command's own input was wrong
// or the output file could not be written.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "double_chars.h"
#include "exercise.h"
#include "fake_host.h"
#include "guard.h"
#include "help_page.h"
#include "invoke.h"
#include "report.h"
#include "surface.h"

namespace {

// Used when --host-version is absent; the help text quotes the same number, so change both
// together.
constexpr double kDefaultHostVersion = 2024.01;

constexpr const char kHelp[] = R"(usage: plugin-host MODULE [options]

Loads MODULE (a plug-in module file: .so natively, .dll in the Windows build),
answers its service look-ups as a host would, calls REALPluginMain, and prints
every class it registered: the record's fields, every member with its
declaration, flags and function ("nil", "direct" for all ones, or "fn#K",
numbered by first appearance, with its offset from the module base), the
look-ups made at start-up, the reported record version and any problems.
Any module that speaks this host interface will do; damaged records are
reported as problems and not followed.

options:
  --host-version V       the version REALGetRBVersion reports (default 2024.01)
      $ plugin-host libCocoaPanels.so --host-version 2019.02
  --no-version           withhold REALGetRBVersion, as an old host does
      $ plugin-host libCocoaPanels.so --no-version
  --null-lookup          call REALPluginMain with a null look-up function
      $ plugin-host libCocoaPanels.so --null-lookup
  --withhold SERVICE[:N] withhold a host service: always, or for its first N
                         look-ups only; may be given more than once
      $ plugin-host libCocoaPanels.so --withhold PluginRegisterClass
      $ plugin-host libCocoaPanels.so --withhold REALUnlockObject:1
  --exercise             create one object per class and call every getter,
                         setter, method and shared member with standard
                         arguments (Integer 7, UInt32 &hFFFFFFFF, Color
                         &c336699, Boolean true, Double 1.5, Single 2.5,
                         String "plugin-host", objects nil, arrays and
                         ParamArrays a new empty array, by-reference
                         Singles preset to 9.5); call methods with
                         optional parameters once more without them (the
                         host passes the defaults); read every property
                         back after assigning it; call "Constructor" again
                         with a native handle in word 0 of the instance
                         data; report each answer and any exception raised
      $ plugin-host libCocoaPanels.so --exercise
  --json                 print one JSON object (sorted keys, "schema": 2)
                         instead of text
      $ plugin-host CocoaPanels.dll --exercise --json
  --html                 print the module's help page instead: one
                         self-contained HTML file with a section per class,
                         every declaration and what each member answered
                         (implies --exercise)
      $ plugin-host libCocoaPanels.so --html --output index.html
  --output FILE          write the output to FILE instead of standard output
      $ plugin-host libCocoaPanels.so --json --output surface.json
  --help                 print this text
      $ plugin-host --help

exit status: 0 all well; 1 malformed records, misbehaving members or
unbalanced references (the output is still written); 2 a mistake in the
command line, an unloadable file or output that cannot be written; 3 the
module faulted (the report up to the fault is written, and the fault's line
goes to standard error).
Every output and every JSON key is described in docs/plugin-host.md.
)";

// The names of the services the host offers, as lines of at most 80 columns.
std::string ServiceList(const char* indent) {
  std::string out, line = indent;
  for (int i = 0; i < fakehost::kServiceCount; ++i) {
    const std::string name = fakehost::ServiceName(static_cast<fakehost::Service>(i));
    const std::string sep = i + 1 < fakehost::kServiceCount ? "," : "";
    // The two extra columns are for the space before the name and the comma after it: at 60
    // columns an 18-letter name still fits (60 + 1 + 18 + 1 = 80), a 19-letter one starts a new
    // line. The first test keeps a line that holds only the indent from being written out.
    if (line.size() > std::string(indent).size() && line.size() + 1 + name.size() + 1 > 80) {
      out += line + "\n";
      line = indent;
    }
    line += (line.size() > std::string(indent).size() ? " " : "") + name + sep;
  }
  return out + line + "\n";
}

// Puts the service list into the help at run time, so that it follows the services fakehost really
// offers.
void PrintHelp() {
  std::string help = kHelp;
  const size_t at = help.find("exit status:");
  // The marker text must stay in kHelp: without it find returns npos and insert throws.
  help.insert(at, "services offered (any other name a module looks up gets nil and is\n"
                  "listed in the report):\n" + ServiceList("  ") + "\n");
  std::fputs(help.c_str(), stdout);
}

// The parsed command line. ParseArgs fills it, and main and Run only read it.
struct Options {
  std::string module;
  std::optional<double> hostVersion;
  bool noVersion = false;
  bool nullLookup = false;
  // A positive number withholds that many first look-ups.
  std::vector<std::pair<fakehost::Service, int>> withheld;  // -1: always
  bool json = false;
  bool html = false;
  bool exercise = false;
  std::string output;  // empty: standard output
  bool help = false;
};

// True whatever the count, so a service withheld for its first look-up only is a match too.
bool Withheld(const Options& o, fakehost::Service s) {
  return std::any_of(o.withheld.begin(), o.withheld.end(),
                     [&](const auto& w) { return w.first == s; });
}

// Whether two paths name the same file (the first need not exist).
bool SameFile(const std::string& a, const std::string& b) {
  // With an error_code neither call throws: a path that cannot be examined counts as a different
  // file.
  std::error_code ec;
  return std::filesystem::exists(a, ec) && std::filesystem::equivalent(a, b, ec);
}

// Turns a caught fault into its report entry. The offset is filled in only when the faulting
// instruction is known (not 0) and lies inside the module: base 0x10000 and instruction 0x10240
// give 0x240. Elsewhere it stays empty, since a distance from the module base would mean nothing.
testhost::FaultReport MakeFault(const testhost::Where& where, const testhost::CaughtFault& f,
                                const fakehost::Module& module) {
  testhost::FaultReport r{where, f.name, f.description, f.address, std::nullopt};
  const auto* ip = reinterpret_cast<const void*>(static_cast<uintptr_t>(f.instruction));
  if (f.instruction && module.contains(ip))
    r.offset = static_cast<int64_t>(f.instruction - reinterpret_cast<uintptr_t>(module.base()));
  return r;
}

// Returns the exit status for wrong input, so that main can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "plugin-host: %s\n", message.c_str());
  return 2;
}

// Empty for text that is not a number, and for infinities, NaN and negative numbers; 0 is
// accepted.
std::optional<double> ParseVersion(std::string_view s) {
  double v = 0;
  if (s.empty() || !testhost::DoubleFromChars(s, &v) || !std::isfinite(v) || v < 0)
    return std::nullopt;
  return v;
}

// Reads SERVICE or SERVICE:N. "REALUnlockObject:1" gives the name and n = 1; without a colon, find
// returns npos, the name is the whole text and n stays -1. On failure it sets *error and leaves *o
// as it was.
bool ParseWithhold(std::string_view s, Options* o, std::string* error) {
  std::string_view name = s.substr(0, s.find(':'));
  int n = -1;
  // The name is shorter than the text only when there was a colon, so "REALUnlockObject:" gets
  // here too and fails on its empty count.
  if (name.size() < s.size()) {
    std::string_view count = s.substr(name.size() + 1);
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    // The whole count must be used up: "2x" stops before the x and is refused, as is a number too
    // large for int. Refusing n <= 0 also keeps a typed -1 from being taken for "always".
    if (count.empty() || ec != std::errc() || end != count.data() + count.size() || n <= 0) {
      *error = "--withhold: bad look-up count '" + std::string(count) + "' (a positive integer)";
      return false;
    }
  }
  std::optional<fakehost::Service> svc = fakehost::ServiceByName(std::string(name));
  if (!svc) {
    std::string known;
    for (int i = 0; i < fakehost::kServiceCount; ++i)
      known += std::string(i ? ", " : "") +
               fakehost::ServiceName(static_cast<fakehost::Service>(i));
    *error = "--withhold: unknown service '" + std::string(name) + "'; known: " + known;
    return false;
  }
  // Repeated options are appended, not merged; main hands them to the host in the order given.
  o->withheld.emplace_back(*svc, n);
  return true;
}

// Reads the arguments from left to right, then checks how they combine. False means *error is set;
// *o may then be partly filled and should not be used.
bool ParseArgs(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    std::string_view value;
    bool inlineValue = false;
    // Splits "--name=value" at the first '=', so "--output=a=b" names the file "a=b". The value
    // has to be taken before a is shortened, because it is cut from the same view.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string_view::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      inlineValue = true;
    }
    const bool takesValue = a == "--host-version" || a == "--withhold" || a == "--output";
    if (takesValue && !inlineValue) {
      if (i + 1 == argc) {
        *error = std::string(a) + " needs a value (see --help)";
        return false;
      }
      // The next argument is taken as it stands, even if it begins with a dash, and ++i keeps the
      // loop from reading it again as an option.
      value = argv[++i];
    } else if (!takesValue && inlineValue) {
      *error = std::string(a) + " takes no value";
      return false;
    }
    if (a == "--help" || a == "-h") o->help = true;
    else if (a == "--json") o->json = true;
    else if (a == "--html") o->html = o->exercise = true;
    else if (a == "--exercise") o->exercise = true;
    else if (a == "--null-lookup") o->nullLookup = true;
    else if (a == "--no-version") o->noVersion = true;
    else if (a == "--host-version") {
      o->hostVersion = ParseVersion(value);
      if (!o->hostVersion) {
        *error = "bad version number '" + std::string(value) + "' (e.g. 2021.03)";
        return false;
      }
    } else if (a == "--withhold") {
      if (!ParseWithhold(value, o, error)) return false;
    } else if (a == "--output") {
      if (value.empty()) {
        *error = "--output needs a file name";
        return false;
      }
      o->output = std::string(value);
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + std::string(a) + " (see --help)";
      return false;
    } else if (o->module.empty()) {
      o->module = std::string(a);
    } else {
      *error = "one module at a time: unexpected " + std::string(a);
      return false;
    }
  }
  // Help needs no module and skips the combination checks below, but a bad option anywhere on the
  // line has already failed by now.
  if (o->help) return true;
  if (o->hostVersion && o->noVersion) {
    *error = "--host-version and --no-version exclude each other";
    return false;
  }
  if (o->json && o->html) {
    *error = "--json and --html exclude each other";
    return false;
  }
  if (o->module.empty()) {
    *error = "no module file given (see --help)";
    return false;
  }
  return true;
}

// The withheld release services that account for every live handle: a
// module that could not look up REALUnlockObject cannot release objects or
// arrays (nor the strings such objects hold), one without REALUnlockString
// cannot release strings. Empty when something is left unexplained, or a
// release went wrong.
std::vector<std::string> Explanation(const Options& o, const fakehost::Host& host) {
  using fakehost::Service;
  // Being withheld is not enough: the module must also have asked for the service, or its absence
  // cannot be why handles were left.
  auto deniedOnce = [&](Service s) {
    // Withheld always or for the first N look-ups: the first was denied.
    return Withheld(o, s) && host.lookupCount(fakehost::ServiceName(s)) > 0;
  };
  const fakehost::LiveCounts live = host.liveCounts();
  if (host.badReleases() > 0 || host.badHandles() > 0) return {};
  const bool objects = deniedOnce(Service::REALUnlockObject);
  const bool strings = deniedOnce(Service::REALUnlockString);
  if ((live.objects > 0 || live.arrays > 0) && !objects) return {};
  // Strings left over are put down to a missing REALUnlockObject only while objects are live too.
  // With 2 objects and 1 string live and only that service denied, the answer is REALUnlockObject;
  // with the string alone it is empty.
  if (live.strings > 0 && !strings && !(objects && live.objects > 0)) return {};
  std::vector<std::string> by;
  if (objects && (live.objects > 0 || live.arrays > 0 || (live.strings > 0 && !strings)))
    by.push_back("REALUnlockObject");
  // Named only if strings are live, so a denied service that left nothing behind is not blamed.
  if (strings && live.strings > 0) by.push_back("REALUnlockString");
  return by;
}

// Exit status when the module faulted; the report up to the fault is written.
constexpr int kFaultExit = 3;

// Runs the module's start-up, reads its records and, with --exercise, calls
// its members, each phase guarded: a fault ends the run with r->fault set and
// everything read before it kept.
void Run(const Options& o, const fakehost::Module& module, fakehost::Host& host,
         testhost::Report* r) {
  // Lets ReadSurface test whether a pointer lies inside the module; the lambda refers to the
  // module, which must outlive it.
  const testhost::ModuleSpan span{module.base(),
                                  [&](const void* p) { return module.contains(p); }};
  // Runs one phase and returns true if it did not fault. A later fault never replaces an earlier
  // one, so r->fault keeps the place where things first went wrong.
  auto guarded = [&](testhost::Where where, const std::function<void()>& fn) {
    std::optional<testhost::CaughtFault> f = testhost::RunGuarded(fn);
    if (f && !r->fault) r->fault = MakeFault(where, *f, module);  // the first one counts
    return !f;
  };
  // Copies what the host saw during start-up into the report. It runs after a fault as well, and
  // before the members are called, so that their look-ups are not counted as start-up ones.
  auto startUp = [&] {
    if (host.callCount(fakehost::Service::REALGetRBVersion) > 0) r->hostVersion = host.version();
    // The version counts as withheld only if the module looked it up, never got to call it, and an
    // option held it back.
    r->versionWithheld = !r->hostVersion && host.lookupCount("REALGetRBVersion") > 0 &&
                         (o.noVersion || Withheld(o, fakehost::Service::REALGetRBVersion));
    if (host.versionReported()) r->reportedVersion = host.reportedVersion();
    r->startupLookups = host.lookups();
    testhost::AddNotOffered(r->startupLookups, testhost::InPhase("start-up"), &r->notOffered);
  };
  // Start-up as the host calls it (on 32-bit Windows, on a 4-byte aligned stack).
  std::string startupEffects;
  // A fault here does not end Run: classes registered before it are still read below, but started
  // is false and no member is called.
  const bool started = guarded(testhost::InPhase("start-up"), [&] {
    const void* lookup =
        o.nullLookup ? nullptr : reinterpret_cast<const void*>(&fakehost::Host::Lookup);
    const testhost::Arg arg = testhost::PtrArg(lookup);
    testhost::Invoke(reinterpret_cast<const void*>(module.entry()), {&arg, 1},
                     testhost::ResultClass::None, testhost::kHostCall);
    // Kept aside for now, because reading the surface below assigns r->surface as a whole and
    // would wipe out a problem added here.
    startupEffects = testhost::EffectsProblem(testhost::LastCallEffects());
  });
  startUp();

  std::vector<const fakehost::RawClass*> records;
  for (const fakehost::Registration& reg : host.registrations()) records.push_back(reg.record);
  // A fault while reading the records returns at once, leaving the reference counts in the report
  // unfilled.
  if (!guarded(testhost::InPhase("records"),
               [&] { r->surface = testhost::ReadSurface(records, span); }))
    return;
  if (!startupEffects.empty()) r->surface.problems.push_back("REALPluginMain " + startupEffects);
  for (const fakehost::Registration& reg : host.registrations())
    for (const std::string& p : reg.problems)
      r->surface.problems.push_back((reg.name.empty() ? "?" : reg.name) + ": host registry: " + p);

  if (started && o.exercise) {
    r->exercise.emplace();
    testhost::ExerciseState state;
    if (!guarded(testhost::InPhase("member"), [&] {
          testhost::Exercise(host, r->surface, &r->surface.problems, &*r->exercise, &state,
                             &r->notOffered);
        })) {
      // The general "member" place set by guarded gives way to the member that was running.
      // r->fault is certain to be this fault, as an earlier one would have kept the code from
      // getting here.
      r->fault->where = state.current;
      const std::vector<std::string>& all = host.lookups();
      // Adds the look-ups from index state.seen on, those the interrupted exercise had not dealt
      // with, under the member that faulted.
      testhost::AddNotOffered(
          std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(state.seen), all.end()),
          state.current, &r->notOffered);
    }
  }
  // Taken after the exercise, so handles left by the members count along with those from start-up.
  r->references.balanced = host.balanced(&r->references.report);
  r->references.live = host.liveHandles();
  r->references.badReleases = host.badReleases();
  if (!r->references.balanced) r->references.explainedBy = Explanation(o, host);
}

// Standard output fails too when the device is full: every byte must be
// taken and the flush must succeed.
bool Write(const std::string& path, const std::string& text) {
  // An empty path means standard output. Flushing matters because fwrite may only fill a buffer,
  // so a full device can go unnoticed until then.
  if (path.empty()) {
    const bool all = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && all && !std::ferror(stdout);
  }
  // Binary mode keeps "\n" as it is on Windows.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write; it also reports errors
  // from the last buffered bytes.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Parses, loads, runs and writes, in that order. Wrong input leaves through Fail with 2, but once
// the module has faulted the report is still written and the status is 3.
int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseArgs(argc, argv, &o, &error)) return Fail(error);
  if (o.help) {
    PrintHelp();
    return 0;
  }
  // Checked before loading, while the module file is still untouched.
  if (!o.output.empty() && SameFile(o.output, o.module))
    return Fail("--output " + o.output + " names the module file; the report would overwrite it");

  testhost::Report r;
  r.module = o.module;
  std::optional<fakehost::Module> module;
  // Loading is guarded because it can already run the module's own code. Three outcomes follow: a
  // fault, which is reported; an ordinary failure, which leaves module empty and error set; or a
  // loaded module.
  std::optional<testhost::CaughtFault> loadFault =
      testhost::RunGuarded([&] { module = fakehost::Module::load(o.module, &error); });
  if (loadFault) {
    // The load never finished, so there is no Module object on which removeCopy could be called.
    fakehost::Module::RemoveInterruptedCopy();
    r.fault = testhost::FaultReport{testhost::InPhase("load"), loadFault->name,
                                    loadFault->description, loadFault->address, std::nullopt};
  } else if (!module) {
    return Fail(error);
  }

  fakehost::Host host;
  host.setVersion(o.hostVersion.value_or(kDefaultHostVersion));
  if (o.noVersion) host.withhold(fakehost::Service::REALGetRBVersion);
  // All withholding must be in place before Run, since the module makes its look-ups during
  // start-up.
  for (auto [svc, n] : o.withheld) host.withhold(svc, n);

  // Skipped after a load fault; the report then holds little more than the module's name and the
  // fault.
  if (module) Run(o, *module, host, &r);
  // Only the HTML page gets the fault as a problem entry; standard error gets the same line in
  // every format.
  if (r.fault && o.html) r.surface.problems.push_back(testhost::FaultLine(*r.fault));
  std::string out = o.html   ? testhost::ToHtml(r)
                    : o.json ? testhost::ToJson(r).dump(2) + "\n"
                             : testhost::ToText(r);
  const bool written = Write(o.output, out);
  // Saved at once, because the calls below may change errno before strerror reads it.
  const int writeErrno = errno;
  // A fault outranks a failed write: both are reported, but the status is 3 and not 2.
  if (r.fault) {
    std::fprintf(stderr, "plugin-host: %s\n", testhost::FaultLine(*r.fault).c_str());
    if (!written)
      std::fprintf(stderr, "plugin-host: cannot write %s: %s\n",
                   o.output.empty() ? "standard output" : o.output.c_str(),
                   std::strerror(writeErrno));
    // The copy is removed by hand before the process is ended here, not left to the normal return
    // from main.
    if (module) module->removeCopy();
    testhost::EndAfterFault(kFaultExit);
  }
  if (!written)
    return Fail("cannot write " + (o.output.empty() ? "standard output" : o.output) + ": " +
                std::strerror(writeErrno));
  // Leaked handles do not spoil the result when withheld services explain them: a run with
  // --withhold REALUnlockObject can leave objects alive and still return 0, if there are no other
  // problems.
  const bool referencesWell = r.references.balanced || r.references.explained();
  return r.surface.problems.empty() && referencesWell ? 0 : 1;
}
