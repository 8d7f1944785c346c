// Package mode: the command's side of the package check (package_check.h):
// its --fail-on, its output and its exit status.
#pragma once

#include <string>

#include "plugin_host/exit_policy.h"
#include "plugin_host/options.h"
#include "plugin_host/package_check.h"

namespace testhost {

// The package check's options: the package, and what its modules are
// started with.
PackageOptions PackageOptionsOf(const Options& o, const std::string& package);

int PackageMain(const Options& o);

// A package report written as the options say (text, --json or --html, and
// --junit), and the exit status its findings give under `failOn`.
int PackageOutputs(const Options& o, const Json& report, const FailOn& failOn);

}  // namespace testhost
