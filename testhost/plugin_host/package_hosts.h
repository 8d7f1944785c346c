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
#include "plugin_host/wine_prefix.h"
#include "sdk/targets.h"

namespace testhost {

// The command that runs the plugin-host of `target`, or nothing with `*why`.
std::optional<std::vector<std::string>> HostCommand(const std::string& target,
                                                    const PackageOptions& o, std::string* why);

// Where the plugin-host of `target` is, without --host: the release
// archive's, beside this one, or in a build tree beside this one's; or
// nothing with `*why`.
std::optional<std::filesystem::path> HostFile(const std::string& target, std::string* why);

// The arm64 Wine sysroot that runs `t`'s `host`: beside the host, in the
// build trees' toolchains folder, or in the cache.
std::optional<std::filesystem::path> FindSysroot(const Target& t,
                                                 const std::filesystem::path& host);

// Starts each target's plugin-host once, by HostCommand, with a question
// that needs no module (its checks, as JSON), and answers the targets whose
// host gave no JSON answer, each with the reason: the runner is missing or
// cannot start that host, and a module's run there would say nothing of
// the module.
std::map<std::string, std::string> BrokenRunners(const std::set<std::string>& targets,
                                                 const PackageOptions& o);

// The cache's Wine prefix that runs `t`'s programs (with arm64 Wine's
// `sysroot`), or nothing: not a Windows target, no Wine on PATH, or no
// cache folder.
std::optional<WinePrefix> CachePrefix(const Target& t,
                                      const std::optional<std::filesystem::path>& sysroot);

// Text as lines, without their line ends (LF or CRLF).
std::vector<std::string> Lines(const std::string& text);

}  // namespace testhost
