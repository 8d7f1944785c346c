// The surfaces of a package's modules compared with one reference module,
// as diff compares modules of two targets (report_diff.h): word widths,
// addresses, layouts and answers of the C runtime aside. A module whose
// surface differs is the finding `differs`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "report/report_diff.h"

namespace testhost {

struct Comparison {
  std::optional<size_t> reference;               // the module the others are compared with
  std::vector<std::vector<Change>> differences;  // by module: how it differs; empty if not
  Json surface;  // the reference's surface as the package report keeps it, or null
  bool same() const;
};

// `reports[i]` is the report of the package's i-th module when its surface
// is compared (it was read, and no fault cut its run short), else nil;
// `targets[i]` is that module's target. The reference is the module of
// this plugin-host's own target when it was read, else the first that was.
Comparison CompareSurfaces(const std::vector<const Json*>& reports,
                           const std::vector<std::string>& targets);

}  // namespace testhost
