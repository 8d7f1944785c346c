// The matrix of checks on the HTML pages, from the registry of checks: the
// module page's one row (the module checks) and the package page's rows
// (every check: one row per module file, and one for the package itself).
#pragma once

#include <string>

#include "base/json.h"
#include "report/html_page.h"
#include "report/report.h"

namespace testhost {

// `r.findings` decided. `anchor`: the section the row links to.
CheckMatrix ModuleCheckMatrix(const Report& r, const std::string& anchor);

// The package report's rows; row i links to "module-<i+1>", the package's
// row to "package".
CheckMatrix PackageCheckMatrix(const Json& report);

}  // namespace testhost
