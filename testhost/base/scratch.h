// The one folder where a run of plugin-host keeps its files (a package
// unpacked, copies of modules): made fresh under the temporary directory
// (mkdtemp: mode 0700, never a folder that exists), and removed when the
// run ends, however it ends. On return or exit it is removed at once; on
// POSIX systems a watcher process, outside the run's process group, removes
// it when the run ends otherwise (a signal, abort, _exit, SIGKILL). What a
// run left where nothing could remove it is swept by the next run.
//
// A plugin-host started by another (package mode) makes its folder inside
// its parent's, which the parent's ending removes with its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testhost {

// The run's folder, made on first use; empty, with `*error` saying why,
// when it cannot be made.
const std::filesystem::path& ScratchFolder(std::string* error);

// What ScratchFolder does on first use: sweeps `parent` of the folders of
// runs that are gone, and makes a fresh folder there, which a watcher
// removes once this process and its forks have ended (when `watched`).
std::optional<std::filesystem::path> MakeRunFolder(const std::filesystem::path& parent,
                                                   bool watched, std::string* error);

// The environment variable that hands a run's folder to the programs it starts.
inline constexpr const char* kScratchVariable = "PLUGIN_HOST_SCRATCH";

}  // namespace testhost
