#include "plugin_host/help.h"

#include <vector>

#include "fakehost/fake_host.h"

namespace testhost {

namespace {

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
  std::string out, line = indent;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string sep = i + 1 < names.size() ? "," : "";
    if (line.size() > std::string(indent).size() && line.size() + 1 + names[i].size() + 1 > 80) {
      out += line + "\n";
      line = indent;
    }
    line += (line.size() > std::string(indent).size() ? " " : "") + names[i] + sep;
  }
  return out + line + "\n";
}

}  // namespace

std::string HelpText() {
  std::string help = kHelp;
  const size_t at = help.find("exit status:");
  help.insert(at, "services offered (any other name a module looks up gets nil and is\n"
                  "listed in the report):\n" +
                      ServiceList("  ", fakehost::ServiceAnswer::Real) +
                      "\nservices that answer nil, zero or false (they need a window,\n"
                      "graphics, a picture, a file or a database):\n" +
                      ServiceList("  ", fakehost::ServiceAnswer::Neutral) + "\n");
  return help;
}

}  // namespace testhost
