#include "plugin_host/checks/exercise.h"

#include "plugin_host/checks/checks.h"

namespace testhost {

bool FaultFound(const Report& r) { return r.fault || !r.memberFaults.empty(); }

}  // namespace testhost
