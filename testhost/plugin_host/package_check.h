// Package mode: a whole .xojo_plugin package (the zip archive, its folder
// form, or a Build Resources folder) checked as the IDE lays it out, every
// module started by the plugin-host of its own target (under Wine or
// qemu-user where needed), and their surfaces compared.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/zip_read.h"
#include "plugin_host/checks/checks.h"

namespace testhost {

struct PackageOptions {
  std::string package;                         // as given
  std::vector<std::string> moduleArgs;         // passed to every module's plugin-host
  std::map<std::string, std::string> hosts;    // target -> its plugin-host (--host)
  std::map<std::string, std::string> runners;  // target -> Wine or qemu (--runner)
  ZipLimits limits;                            // what an archive may hold (--max-unpacked)
  size_t jobs = 0;                             // modules started at once (--jobs); 0: one per processor
  std::set<std::string> targets;               // --targets: the targets whose rows run; empty: all
};

// The package report (JSON, keys in fixed order); nothing when the package
// cannot be read at all, with `*error` saying why.
std::optional<Json> CheckPackage(const PackageOptions& o, std::string* error);

// What one check decides from all its rows together, made again from the
// rows of `report` (each with its "surface"): the comparison of surfaces
// (each row's `differs` and differences, the reference, surfacesSame,
// surface), the toolbar pictures missing and modulesRun. Package mode makes
// them so, and merge so again from the rows of several reports.
void DecideAcrossRows(Json* report);

// Why plugin-host cannot read `report` (a module report, or a package report:
// one with "entries"), by its "schema": module reports of schema 3 to the
// current one, package reports of schema 1 to the current one. Nothing when it can.
std::optional<std::string> UnknownSchema(const Json& report);

// The findings of a package report, in the rows' order.
std::vector<Finding> PackageFindingsOf(const Json& report);

}  // namespace testhost
