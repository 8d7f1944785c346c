// Which findings make plugin-host's exit status non-zero (--fail-on), so that
// a CI can choose what fails its build; the names and defaults are the
// check rows' (checks/checks.h).
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_host/checks/checks.h"

namespace testhost {

// Exit status when the module faulted; the report up to the fault is written.
constexpr int kFaultExit = 3;

struct FailOn {
  std::set<Finding> findings;
  bool has(Finding f) const { return findings.count(f) > 0; }
};

// LIST is comma-separated: names of the checks a run of `scope` makes,
// "all", "none", "default", and "-NAME" to take one away
// ("default,-no-runner").
bool ParseFailOn(std::string_view list, Scope scope, FailOn* out, std::string* error,
                 std::span<const Check> checks = kChecks);

// --fail-on's text in --help: the names of each scope and the default, from the rows.
std::string FailOnHelp(std::span<const Check> checks = kChecks);

// The exit status of a run that found `found`: 3 when --fail-on names one
// whose status is crashed, else 1 when it names any, else 0.
int ExitStatus(const std::vector<Finding>& found, const FailOn& failOn);

inline std::string Joined(const std::vector<std::string>& v, const char* sep = ",") {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

}  // namespace testhost
