// plugin-host's own version (testhost/VERSION), the commit it was built from,
// and the schemas of the reports it writes: what --version prints.
#pragma once

#include <string>

namespace testhost {

// Written into the build tree at configure time (build_stamp.cpp.in).
extern const char kPluginHostVersion[];  // "1.1.0"
extern const char kPluginHostCommit[];   // git's, abbreviated to 12; "unknown" outside a checkout

// One line: the version, the commit, and each report's schema.
std::string VersionLine();

}  // namespace testhost
