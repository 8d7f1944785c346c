/*
 * Takes a package check from the command's options to an exit status. PackageMain refuses bad
 * options before the check starts, and PackageOutputs then writes the report and judges its
 * findings. PackageOutputs needs nothing but a finished report, so the merge command ends in it
 * too.
 */
#include "plugin_host/package_mode.h"

#include <cerrno>
#include <cstring>

#include "plugin_host/exit_policy.h"
#include "plugin_host/junit.h"
#include "plugin_host/output.h"
#include "plugin_host/package_output.h"

namespace testhost {

testhost::PackageOptions PackageOptionsOf(const Options& o, const std::string& package) {
  testhost::PackageOptions p;
  p.package = package;
  p.moduleArgs = o.moduleArgs;
  p.hosts = o.hosts;
  p.runners = o.runners;
  p.jobs = o.jobs;
  p.targets = o.targets;
  if (o.maxUnpacked) {
    p.limits.totalBytes = *o.maxUnpacked;
    // One entry may take a quarter of the whole: a limit of 400 MiB allows 100 MiB for each entry.
    // Without the option the limits keep their defaults.
    p.limits.entryBytes = *o.maxUnpacked / 4;
  }
  return p;
}

int PackageMain(const Options& o) {
  testhost::FailOn failOn;
  std::string error;
  if (!testhost::ParseFailOn(o.failOn.value_or("default"), Scope::Package, &failOn, &error))
    return Fail(error);
  // Tested before the check runs, while the package is still untouched.
  if (!o.output.empty() && SameFile(o.output, o.module))
    return Fail("--output " + o.output + " names the package; the report would overwrite it");
  if (!o.junit.empty() && SameFile(o.junit, o.module))
    return Fail("--junit " + o.junit + " names the package; the report would overwrite it");
  std::optional<testhost::Json> r = testhost::CheckPackage(PackageOptionsOf(o, o.module), &error);
  if (!r) return Fail(error);
  return PackageOutputs(o, *r, failOn);
}

int PackageOutputs(const Options& o, const Json& r, const FailOn& failOn) {
  // HTML goes before JSON if both are set; text is the fallback.
  const std::string out = o.html   ? testhost::PackageHtml(r)
                          : o.json ? r.dump(2) + "\n"
                                   : testhost::PackageText(r);
  int code = 0;
  // On failure the exit status is the one Emit has put in `code`, not one drawn from the findings.
  if (!Emit(o, out, &code)) return code;
  if (!o.junit.empty() && !Write(o.junit, PackageJunit(r, failOn, SecondsRunning())))
    return Fail("cannot write " + o.junit + ": " + std::strerror(errno));
  return ExitStatus(PackageFindingsOf(r), failOn);
}

}  // namespace testhost
