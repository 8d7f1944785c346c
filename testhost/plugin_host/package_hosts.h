// Finding and starting each target's plugin-host: beside this one, in this
// project's build trees, or as --host says, each by its target's runner on
// this machine (Wine, arm64 Wine under qemu-user, qemu-user) or as --runner
// says.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugin_host/package_check.h"

namespace testhost {

// The command that runs the plugin-host of `target`, or nothing with `*why`.
std::optional<std::vector<std::string>> HostCommand(const std::string& target,
                                                    const PackageOptions& o, std::string* why);

// Starts each target's plugin-host once, by HostCommand, with a question
// that needs no module (its checks, as JSON), and answers the targets whose
// host gave no JSON answer, each with the reason: the runner is missing or
// cannot start that host, and a module's run there would say nothing of
// the module.
std::map<std::string, std::string> BrokenRunners(const std::set<std::string>& targets,
                                                 const PackageOptions& o);

// Text as lines, without their line ends (LF or CRLF).
std::vector<std::string> Lines(const std::string& text);

}  // namespace testhost
