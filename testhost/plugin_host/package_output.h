// The package check's text and HTML: one table of the modules, then the
// details of every row that is not ok, the layout, the comparison and the
// findings.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace testhost {

std::string PackageText(const Json& report);
std::string PackageHtml(const Json& report);  // package_html.cpp

// The table of the modules, one row per entry, shared by the two forms.
const std::vector<std::string>& PackageColumns();
std::vector<std::string> PackageRowCells(const Json& entry);
// The names of the package's findings, in the checks' order.
std::vector<std::string> PackageFindingNames(const Json& report);

}  // namespace testhost
