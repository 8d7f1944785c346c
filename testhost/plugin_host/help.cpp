/*
 * Joins the --help text from fixed prose and from tables that other code owns. The options come
 * from OptionsHelp and the service names from the rows of fakehost, so a change there shows here
 * without an edit. ServiceList picks the rows with one kind of answer and wraps their names;
 * HelpText calls it once for Real and once for Neutral, and a row with any other answer would
 * appear in neither list. The prose about commands and exit statuses has no such link and must be
 * kept in step by hand.
 */
#include "plugin_host/help.h"

#include <vector>

#include "fakehost/fake_host.h"
#include "plugin_host/options.h"

namespace testhost {

namespace {

// What the command does, before its options.
constexpr const char kHelp[] = R"(usage: plugin-host MODULE [options]
       plugin-host PACKAGE [options]
       plugin-host diff OLD NEW [options]
       plugin-host merge REPORT... [options]
       plugin-host doctor [--json]
       plugin-host setup [--print] [--debs FOLDER]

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
listed as breaking (removed or changed), compatible (added) or internal (a
layout detail that Xojo code never sees: listed, never breaking).

"merge REPORT..." joins package reports (--json) of checks of one package
made with --targets into the report one check of every target gives: the
rows each ran, the surfaces compared across all of them, its findings and
exit status.

"doctor" says, for each target, whether its plugin-host can run on this
machine, and if not what is missing and the command that installs it; exit 0
when every target can run. "setup" prepares what needs no root: arm64 Wine
unpacked into the cache ($XDG_CACHE_HOME/plugin-host) and the private Wine
prefixes there; as root it installs the missing packages, and --print prints
the commands instead.

options:
)";

// Plain prose that repeats what is decided elsewhere: the statuses of ExitStatus and kFaultExit,
// and which checks fail a run by default, which the check rows hold. A change to either needs this
// text changed too.
constexpr const char kExitStatus[] = R"(exit status: 0 all well; 1 a finding of --fail-on: by default malformed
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
  // The names are gathered before any is written, because the loop below must know which one is
  // last to leave out its comma.
  std::vector<std::string> names;
  for (int i = 0; i < fakehost::kServiceCount; ++i)
    if (fakehost::ServiceRows()[i].answer == answer) names.push_back(fakehost::ServiceRows()[i].name);
  std::string out, line = indent;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string sep = i + 1 < names.size() ? "," : "";
    // The two ones stand for the space before the name and the comma after it. With 70 columns
    // used, a name of 8 still fits (70+1+8+1 = 80) and one of 9 starts a new line. The first test
    // keeps a line that holds only the indent from being written out, so a name too long for 80
    // columns stands alone on its line, with no blank line before it.
    if (line.size() > std::string(indent).size() && line.size() + 1 + names[i].size() + 1 > 80) {
      out += line + "\n";
      line = indent;
    }
    line += (line.size() > std::string(indent).size() ? " " : "") + names[i] + sep;
  }
  // The loop writes a line only when the next name does not fit, so the last one is still pending
  // here. With no matching service the result is the indent and a line break.
  return out + line + "\n";
}

}  // namespace

std::string HelpText() {
  // kHelp ends with its "options:" heading, so OptionsHelp must follow it directly.
  return kHelp + OptionsHelp() +
         "\nservices offered (any other name a module looks up gets nil and is\n"
         "listed in the report):\n" +
         ServiceList("  ", fakehost::ServiceAnswer::Real) +
         "\nservices that answer nil, zero or false (they need a window,\n"
         "graphics, a picture, a file or a database):\n" +
         ServiceList("  ", fakehost::ServiceAnswer::Neutral) + "\n" + kExitStatus;
}

}  // namespace testhost
