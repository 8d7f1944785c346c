// Faults: the one that ended a run (while loading, at start-up or while the
// records were read, or in a member with no supervisor to go on without
// it), and the members the exercise went on without; the `fault` finding,
// and the `ended` finding of a process that the module ended itself.
#pragma once

#include "report/report.h"

namespace testhost {

// A fault ended the run: what the report holds stops there.
inline bool EndedByFault(const Report& r) { return r.fault && r.memberFaults.empty(); }

}  // namespace testhost
