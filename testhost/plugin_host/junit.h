// The JUnit XML report (--junit), as CI dashboards read test results: one
// test suite per module or package, one test case per module and check
// (classname the module, name the check). A check --fail-on names that
// found something is a failure (an error when its status is crashed: the
// module faulted or ended the process), with the finding's text; a check it
// does not name is skipped as "off"; a module that was not checked
// (not-selected, not-run, no-runner, or no report) skips its cases with the
// reason. The suite's time is the run's own.
#pragma once

#include <string>

#include "base/json.h"
#include "plugin_host/exit_policy.h"

namespace testhost {

// Seconds since this program started.
double SecondsRunning();

// Of a module report (as --json writes it; its "findings" decided).
std::string ModuleJunit(const Json& report, const FailOn& failOn, double seconds);

// Of a package report (package mode's, or merge's).
std::string PackageJunit(const Json& report, const FailOn& failOn, double seconds);

// `text` as XML character data or an attribute's value: markup escaped, and
// what XML 1.0 cannot hold (control characters, bytes that are no UTF-8)
// written as \xNN.
std::string XmlEscaped(const std::string& text);

}  // namespace testhost
