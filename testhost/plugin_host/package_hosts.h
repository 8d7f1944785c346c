// Finding and starting each target's plugin-host: beside this one, in this
// project's build trees, or as --host says, under the emulator its target
// needs on this machine (Wine, qemu-user) or as --runner says.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin_host/package_check.h"

namespace testhost {

// The command that runs the plugin-host of `target`, or nothing with `*why`.
std::optional<std::vector<std::string>> HostCommand(const std::string& target,
                                                    const PackageOptions& o, std::string* why);

// Text as lines, without their line ends (LF or CRLF).
std::vector<std::string> Lines(const std::string& text);

}  // namespace testhost
