// The package check's text and HTML: one table of the modules, then the
// details of every row that is not ok, the layout, the comparison and the
// findings.
#pragma once

#include <string>

#include "base/json.h"

namespace testhost {

std::string PackageText(const Json& report);
std::string PackageHtml(const Json& report);

}  // namespace testhost
