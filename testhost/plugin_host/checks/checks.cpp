/*
 * Looks up, evaluates and prints the rows of the check table. ModuleFindings goes through all of
 * kChecks, while the others work on the rows they are given.
 */
#include "plugin_host/checks/checks.h"

#include "plugin_host/text_table.h"

namespace testhost {

// The name must match exactly, case included.
std::optional<Finding> FindingNamed(std::string_view name, std::span<const Check> checks) {
  for (const Check& c : checks)
    if (name == c.name) return c.finding;
  return std::nullopt;
}

std::vector<Finding> ModuleFindings(const Report& r) {
  std::vector<Finding> found;
  // A package's rows have no decider, so the null test must come before the call.
  for (const Check& c : kChecks)
    if (c.found && c.found(r)) found.push_back(c.finding);
  return found;
}

std::string ChecksText(std::span<const Check> checks) {
  // The headings stand in the order of the cells pushed below.
  std::vector<std::vector<std::string>> rows{
      {"check", "scope", "default", "when found", "description"}};
  for (const Check& c : checks)
    rows.push_back({c.name, ScopeName(c.scope), c.onByDefault ? "on" : "off",
                    StatusName(c.status), c.description});
  return Table(rows, "");
}

Json ChecksJson(std::span<const Check> checks) {
  Json::Array out;
  for (const Check& c : checks) {
    Json j;
    j["name"] = c.name;
    j["scope"] = ScopeName(c.scope);
    j["default"] = c.onByDefault;
    j["status"] = StatusName(c.status);
    j["description"] = c.description;
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace testhost
