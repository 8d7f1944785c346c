// The help page of a plug-in module: one self-contained HTML file (inline
// CSS, no scripts, nothing loaded, as its Content-Security-Policy says)
// built from what the module registered, from what every member answered
// when it was exercised and from what the checks found.
#pragma once

#include <string>

#include "report/html_page.h"
#include "report/report.h"

namespace testhost {

// One sentence on what a class is for; a neutral sentence for classes this
// host knows nothing about.
std::string ClassPurpose(const std::string& className);

// `report.exercise` should be set; members without a call read "not called".
// `checks`: the matrix of the checks (one row, the module); none without columns.
std::string ToHtml(const Report& report, const CheckMatrix& checks = {});

}  // namespace testhost
