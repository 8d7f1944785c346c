// "plugin-host merge REPORT...": the package reports of several checks of
// one package, each made with --targets of some of its targets (a CI
// matrix, one job per target), joined into the report one check of every
// target gives: each row from the report that ran it, and what one check
// decides from all its rows together (the comparison of surfaces, the
// toolbar pictures, modulesRun) made again over all of them. Its findings
// and exit status follow as one check's do.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "plugin_host/options.h"

namespace testhost {

// The reports joined (`names[i]` is where `reports[i]` came from, for the
// errors), or nothing with `*error`: a report that is no package report or
// not of this plugin-host's package report schema, reports of two packages
// (their digests differ) or of modules started with other options, or two
// reports that both ran one row.
std::optional<Json> MergeReports(const std::vector<Json>& reports,
                                 const std::vector<std::string>& names, std::string* error);

int MergeMain(const Options& o);

}  // namespace testhost
