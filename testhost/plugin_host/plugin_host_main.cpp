// plugin-host: a headless stand-in host. Loads a plug-in module, runs its
// start-up against the fake host, prints what it registered and, on request,
// calls every member through its declared signature.
//
// Given a package (a .xojo_plugin archive or folder, or a Build Resources
// folder) it checks the whole package instead, each module by its own
// target's plugin-host; "plugin-host diff OLD NEW" compares two surfaces.
//
// Exit codes: 0 all well; 1 a finding named by --fail-on (by default
// malformed records, a misbehaving member, unbalanced references; for a
// package also its layout, a module that cannot be loaded or run, surfaces
// that differ; for diff any change); 2 the command's own input was wrong or
// the output could not be written; 3 a module faulted.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "base/double_chars.h"
#include "exercise/exercise.h"
#include "plugin_host/exit_policy.h"
#include "base/json_read.h"
#include "fakehost/module_file.h"
#include "plugin_host/package_check.h"
#include "base/paths.h"
#include "base/process.h"
#include "report/report_diff.h"
#include "fakehost/fake_host.h"
#include "fakehost/module.h"
#include "invoke/guard.h"
#include "report/help_page.h"
#include "invoke/invoke.h"
#include "exercise/isolation.h"
#include "report/report.h"
#include "surface/surface.h"

namespace {

// Turns a command line into one Options value and hands it to one of three paths: a diff, a whole
// package, or a single module run in this process. The module path loads the module, lets Run fill
// a Report phase by phase under a fault guard, renders that Report and derives the exit status
// from the findings in it. The package and diff paths leave running modules to other plugin-host
// processes, which get the options collected in moduleArgs. Options are checked before a module is
// loaded, so a mistake in them ends with status 2 and runs no module code.
constexpr double kDefaultHostVersion = 2024.01;

// Printed as it stands except for the service lists that HelpText splices in before the "exit
// status:" heading. The defaults quoted here are plain text: when kDefaultHostVersion,
// Options::timeLimit or the default findings change, this text must be changed with them.
constexpr const char kHelp[] = R"(usage: plugin-host MODULE [options]
       plugin-host PACKAGE [options]
       plugin-host diff OLD NEW [options]

Loads MODULE (a plug-in module file: .so natively, .dll in the Windows build),
answers its service look-ups as a host would, calls REALPluginMain, and prints
every class it registered: the record's fields, every member with its
declaration, flags and function ("nil", "direct" for all ones, or "fn#K",
numbered by first appearance, with its offset from the module base), the
look-ups made at start-up, the reported record version and any problems.
Any module that speaks this host interface will do; damaged records are
reported as problems and not followed.

PACKAGE is a .xojo_plugin (the zip archive or its folder form) or a Build
Resources folder: its layout is checked against the package format (folder
names, case-sensitive; each module's format and architecture against its
folder; each WinUI copy against its Windows DLL; the help page), every
module is started by the plugin-host of its own target (found beside this
one or named by --host, under Wine or qemu-user where needed) with the
options below, and their surfaces are compared, word widths and addresses
aside. It prints one table: target, module, size, classes, modules,
controls and result.

"diff OLD NEW" compares two surfaces: JSON reports (--json output of a
module or a package), two modules, or two packages. Every class, module,
control and member is matched by name or declaration, and each change is
listed as breaking (removed or changed) or compatible (added).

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
                         data; report each answer and any exception raised.
                         A member that faults, or does not return within the
                         time limit, is reported and the exercise goes on
                         without it, in a fresh process
      $ plugin-host libCocoaPanels.so --exercise
  --only CLASS.MEMBER    exercise only these members (the class's object is
                         still made); may be given more than once
      $ plugin-host libCocoaPanels.so --exercise --only NSAlertQVX.runModal
  --skip CLASS.MEMBER    do not call this member ("constructor" and
                         "destructor" name the class's own); may be given
                         more than once
      $ plugin-host libCocoaPanels.so --exercise --skip NSAlertQVX.runModal
  --time-limit SECONDS   how long one member call may take (default 10)
      $ plugin-host libCocoaPanels.so --exercise --time-limit 2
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
  --fail-on LIST         the findings that make the exit status 1 (3 for a
                         fault): a comma-separated list of problems,
                         unbalanced, not-offered, fault and, for a package,
                         layout, unloadable, no-runner, differs; or all,
                         none, default, and -NAME to take one away. Default:
                         all but not-offered. For diff: changes (default),
                         breaking or none
      $ plugin-host libCocoaPanels.so --exercise --fail-on all
      $ plugin-host CocoaPanels.xojo_plugin --fail-on default,-no-runner
      $ plugin-host diff baseline.json surface.json --fail-on breaking
  --host TARGET=PATH     package mode and diff: the plugin-host that runs
                         TARGET's modules (linux-x86-64, linux-x86,
                         linux-arm, linux-arm64, windows-x86-64,
                         windows-x86, windows-arm64); may be repeated
      $ plugin-host CocoaPanels.xojo_plugin --host windows-x86=x86/host.exe
  --runner TARGET=PATH   the program that runs TARGET's plugin-host (by
                         default wine or wine64, qemu-arm, qemu-aarch64,
                         found on PATH)
      $ plugin-host CocoaPanels.xojo_plugin --runner linux-arm=/opt/bin/qemu-arm
  --exit-bits            diff: the exit status as bits: 1 the --fail-on
                         finding, 2 an error, 4 any change, 8 a breaking one
      $ plugin-host diff old.json new.json --exit-bits
  --help                 print this text
      $ plugin-host --help

exit status: 0 all well; 1 a finding of --fail-on: by default malformed
records, misbehaving members or unbalanced references; for a package also
its layout, a module that cannot be loaded or run, or surfaces that differ;
for diff any change (the output is still written); 2 a mistake in the
command line, an unloadable file or output that cannot be written; 3 the
module faulted (the report up to the fault is written, and the fault's line
goes to standard error), or for a package, a module did.
Every output and every JSON key is described in docs/plugin-host.md.
)";

// The names of the services of the host that answer as `answer` says, in
// the table's order, as lines of at most 80 columns.
std::string ServiceList(const char* indent, fakehost::ServiceAnswer answer) {
  std::vector<std::string> names;
  for (int i = 0; i < fakehost::kServiceCount; ++i)
    if (fakehost::ServiceRows()[i].answer == answer) names.push_back(fakehost::ServiceRows()[i].name);
  // `line` starts as the bare indent, and its length compared with the indent's tells whether a
  // name is on it yet. That decides both the space before a name and whether a break is allowed.
  std::string out, line = indent;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string sep = i + 1 < names.size() ? "," : "";
    // The two added ones count the space before the name and the comma after it. With 70 columns
    // used, a name of 8 gives 80 and stays, while one of 9 gives 81 and starts a new line. A name
    // too long for an empty line is still put there, since breaking before it would gain nothing.
    if (line.size() > std::string(indent).size() && line.size() + 1 + names[i].size() + 1 > 80) {
      out += line + "\n";
      line = indent;
    }
    line += (line.size() > std::string(indent).size() ? " " : "") + names[i] + sep;
  }
  return out + line + "\n";
}

std::string HelpText() {
  std::string help = kHelp;
  // The heading with its colon must stay in kHelp and must not occur earlier in it: the lists go
  // before the first match, and without a match insert would throw std::out_of_range.
  const size_t at = help.find("exit status:");
  help.insert(at, "services offered (any other name a module looks up gets nil and is\n"
                  "listed in the report):\n" +
                      ServiceList("  ", fakehost::ServiceAnswer::Real) +
                      "\nservices that answer nil, zero or false (they need a window,\n"
                      "graphics, a picture, a file or a database):\n" +
                      ServiceList("  ", fakehost::ServiceAnswer::Neutral) + "\n");
  return help;
}

// What ParseArgs found, shared by the three modes. Some fields have meaning in one mode only, and
// ParseArgs refuses several of the combinations that do not fit, so the code after it relies on
// those checks.
struct Options {
  // The one positional argument outside diff. It may name a package as well as a module file; main
  // tells them apart by looking at the path.
  std::string module;
  // Left empty when not given, so that a clash with --no-version can be detected; main then falls
  // back on kDefaultHostVersion.
  std::optional<double> hostVersion;
  bool noVersion = false;
  bool nullLookup = false;
  std::vector<std::pair<fakehost::Service, int>> withheld;  // -1: always
  bool json = false;
  bool html = false;
  bool exercise = false;
  std::string output;  // empty: standard output
  bool help = false;
  // The options that a package's or diff's modules are started with.
  std::vector<std::string> moduleArgs;
  // Kept as text because the accepted names and the default depend on the mode, which interprets
  // it later: an absent value means "default" for a module or package and "changes" for a diff.
  std::optional<std::string> failOn;
  bool exitBits = false;
  std::map<std::string, std::string> hosts, runners;
  std::vector<std::string> files;  // diff: OLD and NEW
  std::vector<std::pair<std::string, std::string>> only, skip;  // (class, member)
  double timeLimit = 10;
  std::string channel;  // a supervised child's shared memory (Windows)
};

// The names --fail-on accepts for a single module, followed by the ones it stands for by default.
// A look-up of a service that is not offered is reported but fails the run only on request.
const std::vector<std::string> kModuleFindings = {"problems", "unbalanced", "not-offered", "fault"};
const std::vector<std::string> kDefaultModuleFindings = {"problems", "unbalanced", "fault"};

// CLASS.MEMBER: the member's name follows the last dot.
bool ParseMember(std::string_view option, std::string_view s,
                 std::vector<std::pair<std::string, std::string>>* to, std::string* error) {
  const size_t dot = s.rfind('.');
  // Both halves must be non-empty, so "runModal", ".runModal" and "NSAlertQVX." are refused. A
  // class name may itself hold dots: "A.B.run" gives class "A.B" and member "run".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == s.size()) {
    *error = std::string(option) + ": '" + std::string(s) + "' is not CLASS.MEMBER";
    return false;
  }
  to->emplace_back(std::string(s.substr(0, dot)), std::string(s.substr(dot + 1)));
  return true;
}

// The count is ignored: a service withheld for its first look-up only is still reported as
// withheld. Callers that need to know whether the module met the refusal also check the host's
// look-up count.
bool Withheld(const Options& o, fakehost::Service s) {
  return std::any_of(o.withheld.begin(), o.withheld.end(),
                     [&](const auto& w) { return w.first == s; });
}

// Whether two paths name the same file (the first need not exist).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // The output file often does not exist yet, and that is an ordinary "no". The comparison is of
  // the files themselves and not of their spelling, so a relative path or a link to the same file
  // is recognised; an error in it counts as different.
  return std::filesystem::exists(testhost::PathOf(a), ec) &&
         std::filesystem::equivalent(testhost::PathOf(a), testhost::PathOf(b), ec);
}

// Turns a caught fault into a report line's data. The offset from the module base is what stays
// comparable between runs, as the load address can differ.
testhost::FaultReport MakeFault(const testhost::Where& where, const testhost::CaughtFault& f,
                                const fakehost::Module& module) {
  testhost::FaultReport r{where, f.name, f.description, f.address, std::nullopt};
  const auto* ip = reinterpret_cast<const void*>(static_cast<uintptr_t>(f.instruction));
  // The offset stays empty when the instruction address is unknown (zero) or lies outside the
  // module, for instance in a system library. With a base of 0x10000 and an instruction at 0x10234
  // the offset is 0x234.
  if (f.instruction && module.contains(ip))
    r.offset = static_cast<int64_t>(f.instruction - reinterpret_cast<uintptr_t>(module.base()));
  return r;
}

// Gives back the exit status for wrong input or failed output, so a caller can report and leave in
// one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "plugin-host: %s\n", message.c_str());
  return 2;
}

// Also reads the seconds of --time-limit. Zero passes here, so a caller that needs a positive
// number has to test for it; negative, infinite and not-a-number values are refused.
std::optional<double> ParseVersion(std::string_view s) {
  double v = 0;
  if (s.empty() || !testhost::DoubleFromChars(s, &v) || !std::isfinite(v) || v < 0)
    return std::nullopt;
  return v;
}

bool ParseWithhold(std::string_view s, Options* o, std::string* error) {
  // Without a colon find gives npos and substr takes the whole text, so equal lengths below mean
  // that no count was given and n keeps -1, for always.
  std::string_view name = s.substr(0, s.find(':'));
  int n = -1;
  if (name.size() < s.size()) {
    std::string_view count = s.substr(name.size() + 1);
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    // The number must take up the whole text after the colon. "3x" stops early, an empty count is
    // refused, a value too large for int sets ec, and "0" or "-1" fails the last test, which also
    // keeps a typed -1 from meaning always.
    if (count.empty() || ec != std::errc() || end != count.data() + count.size() || n <= 0) {
      *error = "--withhold: bad look-up count '" + std::string(count) + "' (a positive integer)";
      return false;
    }
  }
  std::optional<fakehost::Service> svc = fakehost::ServiceByName(std::string(name));
  if (!svc) {
    // The message lists the known names, so that a misspelt service can be corrected without
    // opening the help.
    std::string known;
    for (int i = 0; i < fakehost::kServiceCount; ++i)
      known += std::string(i ? ", " : "") +
               fakehost::ServiceName(static_cast<fakehost::Service>(i));
    *error = "--withhold: unknown service '" + std::string(name) + "'; known: " + known;
    return false;
  }
  o->withheld.emplace_back(*svc, n);
  return true;
}

bool ParseTargetPath(std::string_view option, std::string_view value,
                     std::map<std::string, std::string>* into, std::string* error) {
  // Splits at the first '=', so the path may contain more of them: "windows-x86=a=b.exe" gives the
  // path "a=b.exe". A target given twice keeps the last path. The target's name is not checked
  // here.
  const size_t eq = value.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == value.size()) {
    *error = std::string(option) + " takes TARGET=PATH, e.g. windows-x86=plugin-host.exe";
    return false;
  }
  (*into)[std::string(value.substr(0, eq))] = std::string(value.substr(eq + 1));
  return true;
}

// args[0] is the program; with diff, args[1] is "diff".
bool ParseArgs(const std::vector<std::string>& args, bool diff, Options* o, std::string* error) {
  const size_t argc = args.size();
  for (size_t i = diff ? 2 : 1; i < argc; ++i) {
    std::string_view a = args[i];
    std::string_view value;
    bool inlineValue = false;
    // Splits "--name=value" at the first '='. For "--host=windows-x86=host.exe" the value is
    // "windows-x86=host.exe", which ParseTargetPath splits again. An argument without the leading
    // dashes keeps its '=' and stays a file name.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string_view::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      inlineValue = true;
    }
    // An option that takes a value must be listed here as well as in the chain below; left out, it
    // would not consume the next argument, which would then be read as an option or a file.
    const bool takesValue = a == "--host-version" || a == "--withhold" || a == "--output" ||
                            a == "--fail-on" || a == "--host" || a == "--runner" ||
                            a == "--only" || a == "--skip" || a == "--time-limit" ||
                            a == "--channel";
    if (takesValue && !inlineValue) {
      if (i + 1 == argc) {
        *error = std::string(a) + " needs a value (see --help)";
        return false;
      }
      // The next argument is taken whatever it looks like, even if it starts with a dash, and the
      // loop's index moves past it.
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      *error = std::string(a) + " takes no value";
      return false;
    }
    // These options shape how a module runs, so they are repeated to the processes that run a
    // package's or a diff's modules. An option missing from this list would have no effect on
    // those modules.
    const bool forModule = a == "--exercise" || a == "--null-lookup" || a == "--no-version" ||
                           a == "--host-version" || a == "--withhold" || a == "--only" ||
                           a == "--skip" || a == "--time-limit";
    if (forModule) {
      // Passed on in the two-argument form whichever way it was written: "--time-limit=2" becomes
      // "--time-limit" and "2". The value is checked further down, and a bad one ends the parse
      // before moduleArgs is used.
      o->moduleArgs.emplace_back(a);
      if (takesValue) o->moduleArgs.emplace_back(value);
    }
    if (a == "--help" || a == "-h") o->help = true;
    else if (a == "--json") o->json = true;
    else if (a == "--html") o->html = o->exercise = true;
    else if (a == "--exercise") o->exercise = true;
    else if (a == "--null-lookup") o->nullLookup = true;
    else if (a == "--no-version") o->noVersion = true;
    else if (a == "--exit-bits") o->exitBits = true;
    else if (a == "--fail-on") o->failOn = std::string(value);
    else if (a == "--host") {
      if (!ParseTargetPath(a, value, &o->hosts, error)) return false;
    } else if (a == "--runner") {
      if (!ParseTargetPath(a, value, &o->runners, error)) return false;
    } else if (a == "--host-version") {
      o->hostVersion = ParseVersion(value);
      if (!o->hostVersion) {
        *error = "bad version number '" + std::string(value) + "' (e.g. 2021.03)";
        return false;
      }
    } else if (a == "--withhold") {
      if (!ParseWithhold(value, o, error)) return false;
    } else if (a == "--only" || a == "--skip") {
      if (!ParseMember(a, value, a == "--only" ? &o->only : &o->skip, error)) return false;
    } else if (a == "--time-limit") {
      const std::optional<double> t = ParseVersion(value);
      // ParseVersion lets zero through, but a call needs some time to return in, so zero is
      // refused here.
      if (!t || *t <= 0) {
        *error = "--time-limit: bad number of seconds '" + std::string(value) + "'";
        return false;
      }
      o->timeLimit = *t;
    } else if (a == "--channel") {
      o->channel = std::string(value);
    } else if (a == "--output") {
      if (value.empty()) {
        *error = "--output needs a file name";
        return false;
      }
      o->output = std::string(value);
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + std::string(a) + " (see --help)";
      return false;
    } else if (diff) {
      // A third file is refused while reading, so after the loop only too few files remain to be
      // tested for.
      if (o->files.size() == 2) {
        *error = "diff compares two: unexpected " + std::string(a);
        return false;
      }
      o->files.emplace_back(a);
    } else if (o->module.empty()) {
      o->module = std::string(a);
    } else {
      *error = "one module at a time: unexpected " + std::string(a);
      return false;
    }
  }
  // Help is answered before the checks below, so it needs no module and tolerates clashing
  // options. A malformed option has already failed in the loop.
  if (o->help) return true;
  if (o->hostVersion && o->noVersion) {
    *error = "--host-version and --no-version exclude each other";
    return false;
  }
  if (o->json && o->html) {
    *error = "--json and --html exclude each other";
    return false;
  }
  // Diff returns from this block, so the rules after it concern modules and packages only; --only
  // and --skip without --exercise, for example, are not refused in a diff.
  if (diff) {
    if (o->files.size() < 2) {
      *error = "diff needs two: OLD and NEW (JSON reports, modules or packages)";
      return false;
    }
    if (o->html) {
      *error = "diff prints text or --json";
      return false;
    }
    return true;
  }
  if (o->module.empty()) {
    *error = "no module file given (see --help)";
    return false;
  }
  if (o->exitBits) {
    *error = "--exit-bits is an option of diff";
    return false;
  }
  // --html has already set `exercise`, so the two selections can be combined with it without
  // naming --exercise.
  if (!o->exercise && (!o->only.empty() || !o->skip.empty())) {
    *error = "--only and --skip select members of --exercise";
    return false;
  }
  return true;
}

// Whether the exercise leaves this member out: skipped, not among --only,
// or found to fault or hang in an earlier run.
bool LeftOut(const Options& o, const std::string& cls, const std::string& member) {
  const std::pair<std::string, std::string> m{cls, member};
  // Tested first, so --skip wins over --only when both name a member, and it is also the way to
  // leave out "constructor" or "destructor".
  if (std::find(o.skip.begin(), o.skip.end(), m) != o.skip.end()) return true;
  if (const testhost::ChildRun* child = testhost::CurrentChild(); child && child->skip.count(m))
    return true;
  // A class's own constructor and destructor stay in under --only, since its members need an
  // object to be called on. With --only NSAlertQVX.runModal the object is made, runModal is called
  // and the class's other members are left out. The comparison is case-sensitive, so a member
  // called "Constructor" is not covered by it.
  const bool own = member == "constructor" || member == "destructor";
  return !o.only.empty() && !own && std::find(o.only.begin(), o.only.end(), m) == o.only.end();
}

// The withheld release services that account for every live handle: a
// module that could not look up REALUnlockObject cannot release objects or
// arrays (nor the strings such objects hold), one without REALUnlockString
// cannot release strings. Empty when something is left unexplained, or a
// release went wrong.
std::vector<std::string> Explanation(const Options& o, const fakehost::Host& host) {
  using fakehost::Service;
  // True when the service was withheld and the module did ask for it. A service withheld but not
  // looked up explains nothing, because the module did not try to get it.
  auto deniedOnce = [&](Service s) {
    // Withheld always or for the first N look-ups: the first was denied.
    return Withheld(o, s) && host.lookupCount(fakehost::ServiceName(s)) > 0;
  };
  const fakehost::LiveCounts live = host.liveCounts();
  // A wrong release is an error in its own right, which a missing service cannot excuse, so no
  // explanation is offered even if the live handles would fit one.
  if (host.badReleases() > 0 || host.badHandles() > 0) return {};
  const bool objects = deniedOnce(Service::REALUnlockObject);
  const bool strings = deniedOnce(Service::REALUnlockString);
  // From here each kind of live handle must have its own cause, and one kind without a cause voids
  // the whole explanation.
  if ((live.objects > 0 || live.arrays > 0) && !objects) return {};
  // Live strings are also accepted when live objects could not be released, since those objects
  // may hold them. With 2 objects and 3 strings alive and REALUnlockObject alone denied, the
  // answer is REALUnlockObject. With 3 strings alive and no object, REALUnlockString must have
  // been denied.
  if (live.strings > 0 && !strings && !(objects && live.objects > 0)) return {};
  std::vector<std::string> by;
  if (objects && (live.objects > 0 || live.arrays > 0 || (live.strings > 0 && !strings)))
    by.push_back("REALUnlockObject");
  if (strings && live.strings > 0) by.push_back("REALUnlockString");
  return by;
}

// A registration that did not reach the host is a problem, never an empty
// success: one whose service was withheld when the module asked for it, and
// one by a registration service of the plug-in interface that this host
// does not offer (what it registers could not be listed).
void RegistrationProblems(const Options& o, const fakehost::Host& host,
                          std::vector<std::string>* problems) {
  for (fakehost::RegistrationKind k : fakehost::kRegistrationKinds) {
    const char* name = fakehost::RegistrationServiceName(k);
    const std::optional<fakehost::Service> svc = fakehost::ServiceByName(name);
    // The look-up count matters: withholding a registration service the module does not ask for
    // loses no records and is no problem.
    if (svc && Withheld(o, *svc) && host.lookupCount(name) > 0)
      problems->push_back(std::string(name) + " was withheld: the module could not register its " +
                          fakehost::RegistrationKindName(k) + " records");
  }
  for (const char* name :
       {"RegisterDatabaseConnection", "RegisterDataSource", "RegisterDataSourceInterface"})
    if (host.lookupCount(name) > 0)
      problems->push_back(std::string("the module looked up ") + name +
                          ", a registration service this host does not offer: what it "
                          "registers is not listed");
}

// Exit status when the module faulted; the report up to the fault is written.
constexpr int kFaultExit = 3;

// Runs the module's start-up, reads its records and, with --exercise, calls
// its members, each phase guarded: a fault ends the run with r->fault set and
// everything read before it kept.
void Run(const Options& o, const fakehost::Module& module, fakehost::Host& host,
         testhost::Report* r) {
  const testhost::ModuleSpan span{module.base(),
                                  [&](const void* p) { return module.contains(p); }};
  // The registry reads each record as it is handed over, inside this module only.
  testhost::SetRegistryModule(&span);
  // The registry keeps a pointer to `span`, a local of this function. This guard clears it on each
  // way out, including the early return after unreadable records, and being declared after `span`
  // it is destroyed before it.
  struct Unset {
    ~Unset() { testhost::SetRegistryModule(nullptr); }
  } unset;
  // Runs one phase and tells whether it completed. The caller decides what a fault means: after a
  // faulting start-up the records handed over so far are still read, but the exercise is not
  // begun.
  auto guarded = [&](testhost::Where where, const std::function<void()>& fn) {
    std::optional<testhost::CaughtFault> f = testhost::RunGuarded(fn);
    if (f && !r->fault) r->fault = MakeFault(where, *f, module);  // the first one counts
    return !f;
  };
  // Copies what the host saw during start-up into the report. It has to run before the exercise,
  // whose calls would add look-ups of their own to the same host.
  auto startUp = [&] {
    if (host.callCount(fakehost::Service::REALGetRBVersion) > 0) r->hostVersion = host.version();
    // Holds only when the module asked for the version, did not get it, and an option was the
    // reason. With --withhold REALGetRBVersion:1, a module that asks again and then calls the
    // service has its version recorded, and this stays false.
    r->versionWithheld = !r->hostVersion && host.lookupCount("REALGetRBVersion") > 0 &&
                         (o.noVersion || Withheld(o, fakehost::Service::REALGetRBVersion));
    if (host.versionReported()) r->reportedVersion = host.reportedVersion();
    r->startupLookups = host.lookups();
    testhost::AddNotOffered(r->startupLookups, testhost::InPhase(testhost::Phase::StartUp), &r->notOffered);
  };
  // Start-up as the host calls it (on 32-bit Windows, on a 4-byte aligned stack).
  std::string startupEffects;
  const bool started = guarded(testhost::InPhase(testhost::Phase::StartUp), [&] {
    // A null look-up is passed as an ordinary null pointer argument, so --null-lookup goes through
    // the same call path as a normal start.
    const void* lookup =
        o.nullLookup ? nullptr : reinterpret_cast<const void*>(&fakehost::Host::Lookup);
    const testhost::Arg arg = testhost::PtrArg(lookup);
    testhost::Invoke(reinterpret_cast<const void*>(module.entry()), {&arg, 1},
                     testhost::ResultClass::None, testhost::kHostCall);
    // Read right after the call, as it describes the last one made. The text is kept outside the
    // report because ReadSurface's result later replaces r->surface whole, and with it any problem
    // added before. If start-up faults it stays empty.
    startupEffects = testhost::EffectsProblem(testhost::LastCallEffects());
  });
  // Runs whether or not start-up completed, so a report that ends in a fault still shows the
  // look-ups made up to it.
  startUp();

  // Every registration of every kind, in call order.
  const fakehost::RegisteredRecords records = host.records();
  // Without a surface there is nothing to exercise or to add problems to. The references are left
  // unset on this path, which is why main does not judge them after a fault that ended the run.
  if (!guarded(testhost::InPhase(testhost::Phase::Records),
               [&] { r->surface = testhost::ReadSurface(records, span); }))
    return;
  if (!startupEffects.empty()) r->surface.problems.push_back("REALPluginMain " + startupEffects);
  // The registry read the records with the same reader: only what it alone
  // can tell (the order of registrations) is added.
  for (const fakehost::Registration& reg : host.registrations())
    for (const std::string& p : reg.problems)
      if (std::find(r->surface.problems.begin(), r->surface.problems.end(), p) ==
          r->surface.problems.end())
        r->surface.problems.push_back(p);
  RegistrationProblems(o, host, &r->surface.problems);

  // A module whose start-up broke off may be half initialised, so its members are not called. A
  // records fault has already returned above.
  if (started && o.exercise) {
    r->exercise.emplace();
    // Declared outside the guarded call so that it outlives a fault in it: `current` then names
    // the member being called, and `seen` how far the look-ups had been attributed.
    testhost::ExerciseState state;
    state.skip = [&](const std::string& cls, const std::string& member) {
      return LeftOut(o, cls, member);
    };
    state.onBegin = &testhost::ChildBegins;
    if (!guarded(testhost::InPhase(testhost::Phase::Member), [&] {
          testhost::Exercise(host, r->surface, &r->surface.problems, &*r->exercise, &state,
                             &r->notOffered);
        })) {
      // Start-up and records both completed, so r->fault is the one just caught. The guard could
      // name only the phase; this puts the actual member in its place.
      r->fault->where = state.current;
      // Supervised: the supervisor records it and runs the exercise again without it.
      if (testhost::CurrentChild() && !testhost::LastRun()) testhost::ChildFaulted(*r->fault);
      // The fault kept the last look-ups from being credited to a member. Those from index `seen`
      // on belong to the member that faulted: with 15 look-ups and `seen` at 12, the last three
      // are added under its name.
      const std::vector<std::string>& all = host.lookups();
      testhost::AddNotOffered(
          std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(state.seen), all.end()),
          state.current, &r->notOffered);
    }
  }
  // In a supervised child, the findings of earlier runs are brought into this report, which would
  // otherwise show the left-out members without a reason.
  if (const testhost::ChildRun* child = testhost::CurrentChild()) {
    r->memberFaults = child->findings;
    // The first finding also stands as the report's fault when this run had none. A non-empty
    // memberFaults is therefore what tells main that the run completed, even though r->fault is
    // set.
    if (!r->fault && !r->memberFaults.empty()) r->fault = r->memberFaults.front();
  }
  r->references.balanced = host.balanced(&r->references.report);
  r->references.live = host.liveHandles();
  r->references.badReleases = host.badReleases();
  // An explanation is sought only for an imbalance; a balanced run leaves the list empty.
  if (!r->references.balanced) r->references.explainedBy = Explanation(o, host);
}

// Standard output fails too when the device is full: every byte must be
// taken and the flush must succeed.
bool Write(const std::string& path, const std::string& text) {
  if (path.empty()) {
    // A short count is remembered, not returned at once, so that the flush below still happens and
    // what was accepted gets out.
    const bool all = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && all && !std::ferror(stdout);
  }
  std::FILE* f = testhost::OpenFile(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only then, and a full disk can show up
  // at this point.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

namespace {

std::string OutputName(const Options& o) {
  return o.output.empty() ? "standard output" : o.output;
}

// Writes `text` where --output says; exit 2 when it cannot.
bool Emit(const Options& o, const std::string& text, int* exitCode) {
  // errno is read straight after the failed write, before another call can change it. On failure
  // the caller returns *exitCode; on success it is left untouched.
  if (Write(o.output, text)) return true;
  *exitCode = Fail("cannot write " + OutputName(o) + ": " + std::strerror(errno));
  return false;
}

// The path is a parameter of its own because a diff calls this for OLD and NEW in turn, while
// o.module is empty there.
testhost::PackageOptions PackageOptionsOf(const Options& o, const std::string& package) {
  testhost::PackageOptions p;
  p.package = package;
  p.moduleArgs = o.moduleArgs;
  p.hosts = o.hosts;
  p.runners = o.runners;
  return p;
}

int PackageMain(const Options& o) {
  testhost::FailOn failOn;
  std::string error;
  // Parsed before the package is checked, so a misspelt finding is reported at once and not after
  // running its modules.
  if (!testhost::ParseFailOn(o.failOn.value_or("default"), testhost::PackageFindings(),
                             testhost::DefaultPackageFindings(), &failOn, &error))
    return Fail(error);
  // Tested before anything is written: opening the output empties an existing file, which would
  // destroy the package.
  if (!o.output.empty() && SameFile(o.output, o.module))
    return Fail("--output " + o.output + " names the package; the report would overwrite it");
  std::optional<testhost::Json> r = testhost::CheckPackage(PackageOptionsOf(o, o.module), &error);
  if (!r) return Fail(error);
  const std::string out = o.html   ? testhost::PackageHtml(*r)
                          : o.json ? r->dump(2) + "\n"
                                   : testhost::PackageText(*r);
  int code = 0;
  if (!Emit(o, out, &code)) return code;
  const std::vector<std::string> found = testhost::PackageFindingsOf(*r);
  auto has = [&](const char* n) {
    return failOn.has(n) && std::find(found.begin(), found.end(), n) != found.end();
  };
  // A fault outranks the other findings: a package with a layout problem and a fault gives 3 by
  // default, but 1 with --fail-on default,-fault, because the layout still counts.
  if (has("fault")) return kFaultExit;
  for (const std::string& n : found)
    if (failOn.has(n)) return 1;
  return 0;
}

// One side of a diff: a JSON report, a package, or a module started by its
// own target's plugin-host.
std::optional<testhost::Json> DiffInput(const Options& o, const std::string& path,
                                        std::string* error) {
  std::error_code ec;
  // Packages come first because one may be a folder, which cannot be read as a file below. The
  // result is the package report, built by running its modules.
  if (testhost::IsPackagePath(path)) return testhost::CheckPackage(PackageOptionsOf(o, path), error);
  std::FILE* f = testhost::OpenFile(path, "rb");
  if (!f) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  // The content decides what the file is and its name does not: a first non-blank '{' makes it a
  // JSON report. From then on a syntax error is final, and the file is not tried as a module.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '{') {
    std::string why;
    std::optional<testhost::Json> j = testhost::ParseJson(text, &why);
    if (!j) *error = path + " is not a JSON report: " + why;
    return j;
  }
  const fakehost::ModuleFile file = fakehost::ReadModuleFile(path);
  // Found from the file itself, so each side can be a module for a different system and is started
  // by the plugin-host of that target.
  const std::string target = fakehost::TargetOf(file);
  if (target.empty()) {
    *error = path + " is neither a JSON report, a package nor a module";
    return std::nullopt;
  }
  std::string why;
  testhost::PackageOptions po = PackageOptionsOf(o, path);
  std::optional<std::vector<std::string>> cmd = testhost::HostCommand(target, po, &why);
  if (!cmd) {
    *error = path + ": " + why;
    return std::nullopt;
  }
  // The path comes first and the passed-on options last, so a module is compared as it behaves
  // under the same --exercise or --withhold options on both sides.
  cmd->push_back(path);
  cmd->push_back("--json");
  cmd->insert(cmd->end(), o.moduleArgs.begin(), o.moduleArgs.end());
  const testhost::ProcessResult p = testhost::RunAll({*cmd})[0];
  std::optional<testhost::Json> j;
  // Status 2 means no usable report. Statuses 1 and 3 report findings or a fault, with the JSON
  // still written, so such a surface can be compared.
  if (p.started && p.exitCode != 2) j = testhost::ParseJson(p.out, &why);
  if (!j) {
    // When the process ran, the first line of its standard error is the reason; when it could not
    // be started, the launcher's own message is.
    std::string line = p.started ? p.err.substr(0, p.err.find('\n')) : p.error;
    // Removes the 13 characters of the program's name, because Fail puts the same prefix in front
    // again.
    if (line.rfind("plugin-host: ", 0) == 0) line = line.substr(13);
    *error = line.empty() ? path + ": its plugin-host gave no report" : line;
  }
  return j;
}

int DiffMain(const Options& o) {
  enum { kChanges, kBreaking, kNone } failOn = kChanges;
  const std::string policy = o.failOn.value_or("changes");
  // The words differ from those of a module or package. "default" is accepted too and means
  // "changes".
  if (policy == "breaking") failOn = kBreaking;
  else if (policy == "none") failOn = kNone;
  else if (policy != "changes" && policy != "default")
    return Fail("--fail-on: diff takes changes, breaking or none, not '" + policy + "'");
  std::string error;
  // The sides are read one after the other, so when OLD cannot be read NEW is not started at all.
  std::optional<testhost::Json> before = DiffInput(o, o.files[0], &error);
  if (!before) return Fail(error);
  std::optional<testhost::Json> after = DiffInput(o, o.files[1], &error);
  if (!after) return Fail(error);
  const std::vector<testhost::Change> changes = testhost::Compare(*before, *after);
  const size_t breaking = static_cast<size_t>(
      std::count_if(changes.begin(), changes.end(), [](const auto& c) { return c.breaking; }));
  std::string out;
  if (o.json) {
    testhost::Json j;
    // Numbers the layout of the diff's own JSON, separately from the "schema" of the module
    // reports being compared.
    j["schema"] = 1;
    j["old"] = o.files[0];
    j["new"] = o.files[1];
    j["breaking"] = breaking;
    j["compatible"] = changes.size() - breaking;
    testhost::Json::Array a;
    for (const testhost::Change& c : changes) a.push_back(testhost::ChangeJson(c));
    j["changes"] = a;
    out = j.dump(2) + "\n";
  } else {
    out = "old  " + o.files[0] + "\nnew  " + o.files[1] + "\n\n";
    if (changes.empty()) out += "no changes\n";
    else
      out += "changes " + std::to_string(changes.size()) + ": " + std::to_string(breaking) +
             " breaking, " + std::to_string(changes.size() - breaking) + " compatible\n";
    for (const testhost::Change& c : changes) out += "  " + testhost::ChangeLine(c) + "\n";
  }
  int code = 0;
  if (!Emit(o, out, &code)) return code;
  // With "changes" one difference of either sort is enough, with "breaking" additions pass, and
  // with "none" the result is false whatever was found.
  const bool fails = failOn == kChanges ? !changes.empty() : failOn == kBreaking && breaking > 0;
  if (!o.exitBits) return fails ? 1 : 0;
  // Bit 2 is missing here because errors have already returned 2. One breaking change gives 1 + 4
  // + 8 = 13 by default and 12 with --fail-on none; one addition under --fail-on breaking gives 4.
  // Bit 8 does not occur without 4, as a breaking change is also a change.
  return (fails ? 1 : 0) | (changes.empty() ? 0 : 4) | (breaking ? 8 : 0);
}

// The command line as UTF-8 text: on Windows read as wide characters, so
// that names outside the ANSI code page arrive whole.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  for (const std::wstring& w : testhost::SplitCommandLine(GetCommandLineW()))
    args.push_back(testhost::Utf8(w));
#else
  args.assign(argv, argv + argc);
#endif
  return args;
}

}  // namespace

// Picks the mode and carries out the single-module run. The order matters: options and the output
// path are checked first, then the exercise may be given to a supervised child, and only after
// that is the module loaded here.
int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in LF on every target: no text-mode translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> args = Arguments(argc, argv);
  // Recognised as the first argument only. A module file that is itself called "diff" can be given
  // as "./diff".
  const bool diff = args.size() > 1 && args[1] == "diff";
  Options o;
  std::string error;
  if (!ParseArgs(args, diff, &o, &error)) return Fail(error);
  int exitCode = 0;
  // Help goes through Emit as well, so --output applies to it and a failed write gives 2.
  if (o.help) return Emit(o, HelpText(), &exitCode) ? 0 : exitCode;
  if (diff) return DiffMain(o);
  if (testhost::IsPackagePath(o.module)) return PackageMain(o);
  testhost::FailOn failOn;
  if (!testhost::ParseFailOn(o.failOn.value_or("default"), kModuleFindings,
                             kDefaultModuleFindings, &failOn, &error))
    return Fail(error);
  if (!o.output.empty() && SameFile(o.output, o.module))
    return Fail("--output " + o.output + " names the module file; the report would overwrite it");

  // --exercise runs in a supervised child process (see isolation.h); here
  // the supervisor waits and answers the exit status of the run that completed.
  if (o.exercise) {
    // A status means the work was done under supervision and this process has nothing left to do.
    // An empty answer means that this process carries on and runs the module itself.
    if (std::optional<int> status = testhost::Supervise(o.channel, o.timeLimit)) return *status;
  }

  testhost::Report r;
  r.module = o.module;
  std::optional<fakehost::Module> module;
  // Loading a shared library runs its initialisers, which is already module code and can fault, so
  // it is guarded like the later phases.
  std::optional<testhost::CaughtFault> loadFault =
      testhost::RunGuarded([&] { module = fakehost::Module::load(o.module, &error); });
  if (loadFault) {
    // The load did not return, so `module` is empty and its removeCopy cannot be called; the
    // interrupted copy is removed through the class instead.
    fakehost::Module::RemoveInterruptedCopy();
    // The offset is left empty, since without a loaded module there is no base to count from. The
    // report is still written, with the fault as its content.
    r.fault = testhost::FaultReport{testhost::InPhase(testhost::Phase::Load), loadFault->name,
                                    loadFault->description, loadFault->address, std::nullopt};
  } else if (!module) {
    // An ordinary refusal to load, without a fault, counts as wrong input and gives 2 with no
    // report.
    return Fail(error);
  }

  fakehost::Host host;
  host.setVersion(o.hostVersion.value_or(kDefaultHostVersion));
  // Services are withheld before Run calls the module, because look-ups are counted and answered
  // from its first call on.
  if (o.noVersion) host.withhold(fakehost::Service::REALGetRBVersion);
  for (auto [svc, n] : o.withheld) host.withhold(svc, n);

  if (module) Run(o, *module, host, &r);
  if (o.html) {
    // The help page gets faults as problem lines. The two cases exclude each other because r.fault
    // may be a copy of the first member fault, which would otherwise be listed twice.
    if (!r.memberFaults.empty()) {
      for (const testhost::FaultReport& f : r.memberFaults)
        r.surface.problems.push_back(testhost::FaultLine(f));
    } else if (r.fault) {
      r.surface.problems.push_back(testhost::FaultLine(*r.fault));
    }
  }
  std::string out = o.html   ? testhost::ToHtml(r)
                    : o.json ? testhost::ToJson(r).dump(2) + "\n"
                             : testhost::ToText(r);
  const bool written = Write(o.output, out);
  // Saved at once, since printing the fault lines below can change errno before the write failure
  // is reported.
  const int writeErrno = errno;
  // The findings --fail-on may name; after a fault that ended the run the
  // references are no verdict.
  const bool referencesWell = r.references.balanced || r.references.explained();
  const bool faulted = r.fault || !r.memberFaults.empty();
  int code = 0;
  // A fault outranks the other findings when --fail-on includes it. Left out of the list, a
  // faulting run can still end with 1 for its problems, or with 0.
  if (failOn.has("fault") && faulted) code = kFaultExit;
  else if ((failOn.has("problems") && !r.surface.problems.empty()) ||
           (failOn.has("unbalanced") && !(r.fault && r.memberFaults.empty()) &&
            !referencesWell) ||
           (failOn.has("not-offered") && !r.notOffered.empty()))
    code = 1;
  if (!r.memberFaults.empty()) {
    // The run completed; the members left out are findings.
    for (const testhost::FaultReport& f : r.memberFaults)
      std::fprintf(stderr, "plugin-host: %s\n", testhost::FaultLine(f).c_str());
    // A failed write overrides the findings and gives 2, but after the fault lines have been
    // printed, so they are not lost along with the report.
    if (!written)
      return Fail("cannot write " + OutputName(o) + ": " + std::strerror(writeErrno));
    return code;
  }
  if (r.fault) {
    std::fprintf(stderr, "plugin-host: %s\n", testhost::FaultLine(*r.fault).c_str());
    if (!written)
      std::fprintf(stderr, "plugin-host: cannot write %s: %s\n", OutputName(o).c_str(),
                   std::strerror(writeErrno));
    // The module's copy is removed explicitly while `module` can still be used, before
    // EndAfterFault is given the exit status.
    if (module) module->removeCopy();
    // The report that was written carries the findings' status; when it could not be written, 2
    // takes its place even after a fault.
    testhost::EndAfterFault(written ? code : 2);
  }
  if (!written) return Fail("cannot write " + OutputName(o) + ": " + std::strerror(writeErrno));
  return code;
}
