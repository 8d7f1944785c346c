// A host that does as little as a host can: every service answers at once
// with a static object or a constant, and nothing is allocated on either
// side. The budgets and the benchmarks measure the module against it, so
// that whatever they count or time is the module's own.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace minimalhost {

struct State {
  double version = 2024.01;      // REALGetRBVersion answers this; 0.0: no such service
  int lookups = 0;               // look-ups answered so far, hits and misses
  int registered = 0;            // PluginRegisterClass calls so far
  cocoa::ClassDefinition* records[16] = {};  // the first 16 records handed over
  int raised = 0;                // RuntimeRaiseException calls so far
  int arrays = 0;                // RuntimeArrayCreateSingleDimBoundedArray calls so far
};
extern State state;

// Forgets everything but the version.
void Reset(double version);

// The look-up function to hand to the module's entry point.
void* Lookup(const char* name);

// The record registered under this class name, or null.
cocoa::ClassDefinition* Registered(const char* className);

}  // namespace minimalhost
