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

}  // namespace testhost
