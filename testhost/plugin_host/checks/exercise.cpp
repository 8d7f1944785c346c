#include "plugin_host/checks/exercise.h"

#include <algorithm>

#include "plugin_host/checks/checks.h"

namespace testhost {

namespace {

// Whether the run's fault or one the exercise went on without is of this kind.
template <class Pred>
bool AnyFault(const Report& r, Pred pred) {
  return (r.fault && pred(*r.fault)) || std::any_of(r.memberFaults.begin(), r.memberFaults.end(), pred);
}

}  // namespace

bool FaultFound(const Report& r) {
  return AnyFault(r, [](const FaultReport& f) { return !f.ended; });
}

bool EndedFound(const Report& r) {
  return AnyFault(r, [](const FaultReport& f) { return f.ended; });
}

}  // namespace testhost
