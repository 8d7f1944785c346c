#include "plugin_host/checks/registration.h"

#include <optional>

#include "plugin_host/checks/checks.h"
#include "report/report.h"

namespace testhost {

void RegistrationProblems(const Options& o, const fakehost::Host& host,
                          std::vector<std::string>* problems) {
  for (fakehost::RegistrationKind k : fakehost::kRegistrationKinds) {
    const char* name = fakehost::RegistrationServiceName(k);
    const std::optional<fakehost::Service> svc = fakehost::ServiceByName(name);
    if (svc && Withheld(o, *svc) && host.lookupCount(name) > 0)
      problems->push_back(std::string(name) + " was withheld: the module could not register its " +
                          fakehost::RegistrationKindName(k) + " records");
  }
  for (const char* name :
       {"RegisterDatabaseConnection", "RegisterDataSource", "RegisterDataSourceInterface"})
    if (host.lookupCount(name) > 0)
      problems->push_back(std::string("the module looked up ") + name +
                          ", a registration service this host does not offer: what it "
                          "registers is not listed");
}

bool NotOfferedFound(const Report& r) { return !r.notOffered.empty(); }

// A start-up that ran to its end with a look-up function and registered
// nothing leaves a host nothing to use: no success. A fault while loading
// or at start-up is its own finding.
bool EmptyFound(const Report& r) {
  const bool cutShort =
      r.fault && (r.fault->where.phase == Phase::Load || r.fault->where.phase == Phase::StartUp);
  return r.lookupGiven && !cutShort && r.surface.registrations.empty();
}

}  // namespace testhost
