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
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#endif

#include "base/paths.h"
#include "plugin_host/checks/checks.h"
#include "plugin_host/diff_mode.h"
#include "plugin_host/help.h"
#include "plugin_host/machine.h"
#include "plugin_host/module_mode.h"
#include "plugin_host/options.h"
#include "plugin_host/output.h"
#include "plugin_host/package_merge.h"
#include "plugin_host/package_mode.h"
#include "plugin_host/package_tree.h"
#include "plugin_host/version.h"
#include "plugin_host/wine_prefix.h"
#include "sdk/targets.h"

namespace {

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

int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in LF on every target: no text-mode translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
  // A reader that goes away (`plugin-host ... | head`) makes a write fail,
  // which is exit 2 with its line, rather than a silent end by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::vector<std::string> args = Arguments(argc, argv);
  // What this machine needs to run every target's plugin-host, and its preparation.
  if (args.size() > 1 && args[1] == "doctor") return testhost::DoctorMain(args);
  if (args.size() > 1 && args[1] == "setup") return testhost::SetupMain(args);
  testhost::Options o;
  std::string error;
  if (!testhost::ParseArgs(args, &o, &error)) return testhost::Fail(error);
  // A module's run on Windows is a supervisor that loads no module: its
  // child, which does, inherits its standard output and sets its report
  // apart itself.
  const bool windowsSupervisor = testhost::kThisTarget.format == testhost::FileFormat::Pe &&
                                 o.channel.empty() && !o.diff && !o.merge && !o.module.empty() &&
                                 !testhost::IsPackagePath(o.module);
  if (!windowsSupervisor) testhost::SetReportApart();
  int exitCode = 0;
  if (o.help) return testhost::Emit(o, testhost::HelpText(), &exitCode) ? 0 : exitCode;
  if (o.version) return testhost::Emit(o, testhost::VersionLine(), &exitCode) ? 0 : exitCode;
  if (o.listChecks) {
    const std::string list =
        o.json ? testhost::ChecksJson().dump(2) + "\n" : testhost::ChecksText();
    return testhost::Emit(o, list, &exitCode) ? 0 : exitCode;
  }
  if (o.merge) return testhost::MergeMain(o);
  if (o.diff || testhost::IsPackagePath(o.module)) {
    // The modules' runs may have used a Wine prefix of the cache: its server
    // ends with this run when no other plugin-host holds it.
    exitCode = o.diff ? testhost::DiffMain(o) : testhost::PackageMain(o);
    testhost::EndWinePrefixes();
    return exitCode;
  }
  return testhost::ModuleMain(o);
}
