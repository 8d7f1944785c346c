/*
 * Copies the registry's problems into the caller's list unless the same text is already there, so
 * one that both readers saw is said once.
 */
#include "plugin_host/checks/records.h"

#include <algorithm>

#include "plugin_host/checks/checks.h"
#include "report/report.h"

namespace testhost {

void AddRegistryProblems(const fakehost::Host& host, std::vector<std::string>* problems) {
  for (const fakehost::Registration& reg : host.registrations())
    for (const std::string& p : reg.problems)
      if (std::find(problems->begin(), problems->end(), p) == problems->end())
        problems->push_back(p);
}

bool ProblemsFound(const Report& r) { return !r.surface.problems.empty(); }

}  // namespace testhost
