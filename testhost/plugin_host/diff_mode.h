// "plugin-host diff OLD NEW": two surfaces compared, each a JSON report, a
// module or a package.
#pragma once

#include "plugin_host/options.h"

namespace testhost {

int DiffMain(const Options& o);

}  // namespace testhost
