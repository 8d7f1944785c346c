// "plugin-host diff OLD NEW": two surfaces compared, each a JSON report, a
// module or a package.
#pragma once

#include <optional>
#include <string>

#include "plugin_host/options.h"

namespace testhost {

int DiffMain(const Options& o);

// The first `most` + 1 bytes of a regular file, or nothing with `*error`
// saying why (`reads`: what the command reads instead): no FIFO or device
// is read, which could block or never end.
std::optional<std::string> ReadRegular(const std::string& path, size_t most, std::string* error,
                                       const char* reads = "diff reads files, packages and modules only");

}  // namespace testhost
