// The help page of a plug-in module: one self-contained HTML file (inline
// CSS, no scripts, no external resources) built from what the module
// registered and from what every member answered when it was exercised.
#pragma once

#include <string>

#include "report/report.h"

namespace testhost {

// One sentence on what a class is for; a neutral sentence for classes this
// host knows nothing about.
std::string ClassPurpose(const std::string& className);

// `report.exercise` should be set; members without a call read "not called".
std::string ToHtml(const Report& report);

}  // namespace testhost
