#include "plugin_host/checks/references.h"

#include "plugin_host/checks/checks.h"
#include "plugin_host/checks/exercise.h"
#include "report/report.h"

namespace testhost {

std::vector<std::string> Explanation(const Options& o, const fakehost::Host& host) {
  using fakehost::Service;
  auto deniedOnce = [&](Service s) {
    // Withheld always or for the first N look-ups: the first was denied.
    return Withheld(o, s) && host.lookupCount(fakehost::ServiceName(s)) > 0;
  };
  const fakehost::LiveCounts live = host.liveCounts();
  if (host.badReleases() > 0 || host.badHandles() > 0) return {};
  const bool objects = deniedOnce(Service::REALUnlockObject);
  const bool strings = deniedOnce(Service::REALUnlockString);
  if ((live.objects > 0 || live.arrays > 0) && !objects) return {};
  if (live.strings > 0 && !strings && !(objects && live.objects > 0)) return {};
  std::vector<std::string> by;
  if (objects && (live.objects > 0 || live.arrays > 0 || (live.strings > 0 && !strings)))
    by.push_back("REALUnlockObject");
  if (strings && live.strings > 0) by.push_back("REALUnlockString");
  return by;
}

// After a fault that ended the run the references are no verdict.
bool UnbalancedFound(const Report& r) {
  return !EndedByFault(r) && !r.references.balanced && !r.references.explained();
}

}  // namespace testhost
