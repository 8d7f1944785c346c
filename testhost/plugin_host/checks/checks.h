// What plugin-host checks: one row per finding, with the name that
// --fail-on, the reports and --list-checks use, whether it is a module's
// finding or only a package's, whether it fails by default, what it makes
// of the module's result, and what it means. --fail-on's parsing and its
// --help text, the module report's "findings", package mode's rows and
// --list-checks all read these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace testhost {

struct Report;

enum class Finding : uint8_t {
  Layout,
  Problems,
  Unbalanced,
  NotOffered,
  Fault,
  Unloadable,
  NoRunner,
  Differs,
  Empty,
  NotRun,
  NothingRun,
  PalettePicture,
  Ended,
  NotSelected,
};

// A module's findings are decided by its own run (and each row of a
// package holds its module's); a package's come from the package check.
enum class Scope : uint8_t { Module, Package };
inline constexpr const char* kScopeNames[] = {"module", "package"};

// What a finding makes of the module's result when --fail-on names it:
// failed and crashed fail the run (crashed with exit status 3, the others
// with 1); a warning is a finding that fails only when asked for, and
// skipped says that the module was not checked.
enum class Status : uint8_t { Failed, Crashed, Skipped, Warning };
inline constexpr const char* kStatusNames[] = {"failed", "crashed", "skipped", "warning"};

struct Check {
  Finding finding;
  const char* name;  // kebab-case, as --fail-on takes it
  Scope scope;
  bool onByDefault;  // among --fail-on's default
  Status status;
  const char* description;
  // Decides a module's finding from its report; nil for a package's, which
  // the package check decides.
  bool (*found)(const Report& r);
};

// The deciders of the module checks, each in its topic's file.
bool ProblemsFound(const Report& r);    // records.cpp
bool UnbalancedFound(const Report& r);  // references.cpp
bool NotOfferedFound(const Report& r);  // registration.cpp
bool FaultFound(const Report& r);       // exercise.cpp
bool EmptyFound(const Report& r);       // registration.cpp
bool EndedFound(const Report& r);       // exercise.cpp

inline constexpr Check kChecks[] = {
    {Finding::Layout, "layout", Scope::Package, true, Status::Failed,
     "the package is not laid out as the package format says: a folder name in another case "
     "or unknown, a module in another target's folder, a WinUI copy that is not its Windows "
     "DLL, Help without index.html",
     nullptr},
    {Finding::Problems, "problems", Scope::Module, true, Status::Failed,
     "the module registered malformed records, or a member misbehaved (e.g. answered a "
     "pointer that is no host handle)",
     ProblemsFound},
    {Finding::Unbalanced, "unbalanced", Scope::Module, true, Status::Failed,
     "the module kept a string, array or object it obtained, or released one it did not "
     "hold, and no withheld release service accounts for it",
     UnbalancedFound},
    {Finding::NotOffered, "not-offered", Scope::Module, false, Status::Warning,
     "the module looked up a service this host does not offer", NotOfferedFound},
    {Finding::Fault, "fault", Scope::Module, true, Status::Crashed,
     "the module faulted, or a phase (loading, start-up, a member, unloading) did not return "
     "within --time-limit",
     FaultFound},
    {Finding::Unloadable, "unloadable", Scope::Package, true, Status::Failed,
     "a file in a platform folder is no module, or its plugin-host refused it or gave no "
     "report",
     nullptr},
    {Finding::NoRunner, "no-runner", Scope::Package, true, Status::Skipped,
     "no plugin-host for the module's target, or no program to run it, was found on this "
     "machine",
     nullptr},
    {Finding::Differs, "differs", Scope::Package, true, Status::Failed,
     "the module's surface differs from the reference module's", nullptr},
    {Finding::Empty, "empty", Scope::Module, true, Status::Failed,
     "the module's start-up, given a look-up function, registered nothing", EmptyFound},
    {Finding::NotRun, "not-run", Scope::Package, false, Status::Skipped,
     "a Mac or iOS module: no plugin-host runs it here, so only its headers were checked "
     "against its folder",
     nullptr},
    {Finding::NothingRun, "nothing-run", Scope::Package, true, Status::Failed,
     "no module of the package was run, so nothing but its layout was checked", nullptr},
    {Finding::PalettePicture, "palette-picture", Scope::Package, false, Status::Warning,
     "a control's toolbar picture is not in IDE Resources/Controls Palette "
     "(ID-library-small.tiff and ID-library-large.tiff, or the .bmp pair)",
     nullptr},
    {Finding::Ended, "ended", Scope::Module, true, Status::Crashed,
     "the module ended the process itself (an exit of any status, 0 included, or a signal "
     "that is no fault), while loading, at start-up, in a member or while unloaded",
     EndedFound},
    {Finding::NotSelected, "not-selected", Scope::Package, false, Status::Skipped,
     "the module's target is not among --targets: it was not run by this check (merge joins "
     "the reports of the checks that ran each target)",
     nullptr},
};
inline constexpr size_t kCheckCount = std::size(kChecks);
static_assert([] {
  for (size_t i = 0; i < kCheckCount; ++i)
    if (static_cast<size_t>(kChecks[i].finding) != i) return false;
  return true;
}(), "kChecks holds one row per Finding, in the enum's order");

inline const Check& CheckOf(Finding f) { return kChecks[static_cast<size_t>(f)]; }
inline const char* FindingName(Finding f) { return CheckOf(f).name; }
inline const char* ScopeName(Scope s) { return kScopeNames[static_cast<size_t>(s)]; }
inline const char* StatusName(Status s) { return kStatusNames[static_cast<size_t>(s)]; }

std::optional<Finding> FindingNamed(std::string_view name,
                                    std::span<const Check> checks = kChecks);

// What a module's run found, in the rows' order.
std::vector<Finding> ModuleFindings(const Report& r);

// --list-checks: the rows as aligned text, and as a JSON array of objects
// (name, scope, default, status, description).
std::string ChecksText(std::span<const Check> checks = kChecks);
Json ChecksJson(std::span<const Check> checks = kChecks);

// Whether a run of `scope` can find what `check` finds: a package's rows
// hold every module finding too.
inline bool InScope(const Check& check, Scope scope) {
  return scope == Scope::Package || check.scope == Scope::Module;
}

}  // namespace testhost
