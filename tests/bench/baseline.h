// The least work any start-up must do: visit every flags word that start-up
// normalises (class, methods as far as the count, shared methods,
// properties, shared properties) and hand each of the seven records to the
// host. Start-up's cost is reported against this loop over the same records.
#pragma once

#include "host/records.h"

namespace bench {

using RegisterFn = void* (*)(cocoa::ClassDefinition*);

// Reads and writes back every flags word through a volatile reference, so
// that no visit is optimised away, and calls `registerClass` for each record.
void BaselineStartUp(cocoa::ClassDefinition* const* records, int count, RegisterFn registerClass);

}  // namespace bench
