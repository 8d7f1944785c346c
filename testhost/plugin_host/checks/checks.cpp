#include "plugin_host/checks/checks.h"

namespace testhost {

std::optional<Finding> FindingNamed(std::string_view name, std::span<const Check> checks) {
  for (const Check& c : checks)
    if (name == c.name) return c.finding;
  return std::nullopt;
}

std::vector<Finding> ModuleFindings(const Report& r) {
  std::vector<Finding> found;
  for (const Check& c : kChecks)
    if (c.found && c.found(r)) found.push_back(c.finding);
  return found;
}

}  // namespace testhost
