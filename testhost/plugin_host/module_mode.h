// Module mode: one module loaded, started as a host of the chosen version,
// its records read and, with --exercise, its members called; then the
// report and the exit status.
#pragma once

#include "plugin_host/options.h"

namespace testhost {

int ModuleMain(const Options& o);

}  // namespace testhost
