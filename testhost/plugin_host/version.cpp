/*
 * Joins the stamped version and commit with the three schema numbers into one line, which already
 * ends in a newline.
 */
#include "plugin_host/version.h"

#include "report/report.h"

namespace testhost {

std::string VersionLine() {
  return std::string("plugin-host ") + kPluginHostVersion + " (commit " + kPluginHostCommit +
         "; JSON schemas: module report " + std::to_string(kReportSchema) + ", package report " +
         std::to_string(kPackageReportSchema) + ", diff " + std::to_string(kDiffReportSchema) +
         ")\n";
}

}  // namespace testhost
