// The services that need what a headless host does not have (a window,
// graphics, a picture, a file or a database): each is logged like any other
// call and answers nil, zero or false.
#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"

namespace fakehost::entries {

template <Service S>
uintptr_t Neutral() {
  ENTER(S, "", 0);
  return 0;
}

#define FAKEHOST_NO_ROW(...)
#define FAKEHOST_NEUTRAL(name) template uintptr_t Neutral<Service::name>();
FAKEHOST_SERVICES(FAKEHOST_NO_ROW, FAKEHOST_NO_ROW, FAKEHOST_NEUTRAL)
#undef FAKEHOST_NO_ROW
#undef FAKEHOST_NEUTRAL

}  // namespace fakehost::entries
