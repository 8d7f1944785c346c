// The private Wine prefixes of the plugin-hosts that are not a build tree's:
// in the user's cache, never the user's own ~/.wine; made on first use, one
// plugin-host at a time; shared by the plugin-hosts that run at once; and
// their server, with every Windows process of it, ended by the last of them
// to finish.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testhost {

// plugin-host's cache: $XDG_CACHE_HOME/plugin-host, else
// ~/.cache/plugin-host; nothing when neither variable is set.
std::optional<std::filesystem::path> CacheFolder();

// A command with its environment: env's settings before the program.
std::vector<std::string> WithSettings(std::vector<std::string> env,
                                      const std::vector<std::string>& program);

// A prefix and how its programs are started.
struct WinePrefix {
  std::filesystem::path folder;
  // The environment of every program of the prefix (WINEPREFIX=... and
  // the settings that keep Wine quiet and out of the user's desktop).
  std::vector<std::string> settings;
  std::vector<std::string> wine;    // the Wine program, its runner before it
  std::vector<std::string> server;  // its wineserver, likewise
  // The TMPDIR of its programs, beside it: Wine's server keeps its socket
  // there, where every program of the prefix must find it.
  std::filesystem::path tmp() const { return folder.string() + ".tmp"; }
};

// Whether the prefix has been made whole (a prefix cut short by an ended
// run is not).
bool PrefixMade(const WinePrefix& p);

// Makes the prefix if it is not made yet, what Wine prints meanwhile
// discarded; false with `*why` when Wine fails. Two plugin-hosts never make
// one at once: the second waits for the first and takes its prefix.
bool MakePrefix(const WinePrefix& p, std::string* why);

// MakePrefix for each, those to make made at once; each one's error, empty
// where it is made.
std::vector<std::string> MakePrefixes(const std::vector<WinePrefix>& ps);

// UseWinePrefix for each, the making and the starting done at once.
std::vector<std::string> UseWinePrefixes(const std::vector<WinePrefix>& ps);

// MakePrefix, then holds the prefix for this process (until EndWinePrefixes)
// and starts its server and Wine's services, so that their start-up
// messages reach no module's run. Once per prefix and process.
bool UseWinePrefix(const WinePrefix& p, std::string* why);

// Ends the server (and so every Windows program) of each prefix that this
// process holds and no other plugin-host holds now.
void EndWinePrefixes();

}  // namespace testhost
