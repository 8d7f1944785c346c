#include "plugin_host/wine_prefix.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "base/paths.h"
#include "base/process.h"

namespace testhost {

namespace fs = std::filesystem;

std::optional<fs::path> CacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache && *cache) return PathOf(cache) / "plugin-host";
  if (home && *home) return PathOf(home) / ".cache" / "plugin-host";
  return std::nullopt;
}

std::vector<std::string> WithSettings(std::vector<std::string> env,
                                      const std::vector<std::string>& program) {
  if (env.empty()) return program;
  env.insert(env.begin(), "env");
  env.insert(env.end(), program.begin(), program.end());
  return env;
}

namespace {

// Written into the prefix once Wine has made it whole.
const char* const kMadeMark = "plugin-host.made";

// Runs a program of the prefix, what it prints discarded; its result.
ProcessResult RunQuietly(const WinePrefix& p, std::vector<std::string> program) {
  RunLimits limits;
  limits.seconds = 300;
  limits.jobs = 1;
  return RunAll({WithSettings(p.settings, program)}, limits)[0];
}

std::vector<std::string> Plus(std::vector<std::string> cmd, std::initializer_list<const char*> more) {
  cmd.insert(cmd.end(), more.begin(), more.end());
  return cmd;
}

std::string Failed(const ProcessResult& r) {
  if (!r.started) return r.error;
  if (r.timedOut) return "no end after 300 seconds";
  std::string said;
  size_t at = 0;
  while (at < r.err.size()) {  // its last line that says something
    size_t end = r.err.find('\n', at);
    if (end == std::string::npos) end = r.err.size();
    if (end > at + 1) said = r.err.substr(at, end - at);
    at = end + 1;
  }
  return (r.signal ? "ended by signal " + std::to_string(r.signal)
                   : "exit " + std::to_string(r.exitCode)) +
         (said.empty() ? "" : ": " + said);
}

#ifndef _WIN32

// The prefix's lock file, beside it: held shared by every plugin-host that
// uses the prefix, exclusively by the one that makes it or ends its server.
// Not inherited by the programs started (Wine's server would hold it on).
int OpenLock(const WinePrefix& p, std::string* why) {
  std::error_code ec;
  fs::create_directories(p.folder.parent_path(), ec);
  const std::string name = NameOf(p.folder) + ".lock";
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) *why = "cannot open " + name + ": " + std::generic_category().message(errno);
  return fd;
}

bool Lock(int fd, int how) {
  while (flock(fd, how) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Makes the prefix under the lock `fd` unless it is made, and leaves the
// lock held shared.
bool MakeLocked(const WinePrefix& p, int fd, std::string* why) {
  if (!Lock(fd, LOCK_SH)) {
    *why = "cannot lock " + NameOf(p.folder) + ".lock";
    return false;
  }
  if (PrefixMade(p)) return true;
  if (!Lock(fd, LOCK_EX)) {
    *why = "cannot lock " + NameOf(p.folder) + ".lock";
    return false;
  }
  bool ok = PrefixMade(p);  // made meanwhile by another plugin-host
  if (!ok) {
    std::error_code ec;
    fs::remove_all(p.folder, ec);  // what an ended run left unfinished
    fs::create_directories(p.tmp(), ec);
    const ProcessResult r = RunQuietly(p, Plus(p.wine, {"wineboot", "--init"}));
    // Its server writes the registry out as it ends.
    RunQuietly(p, Plus(p.server, {"-k"}));
    fs::remove_all(p.tmp(), ec);
    if (r.started && !r.timedOut && r.exitCode == 0) {
      std::ofstream(p.folder / kMadeMark) << "made by plugin-host\n";
      ok = PrefixMade(p);
      if (!ok) *why = "cannot write into " + NameOf(p.folder);
    } else {
      *why = "Wine could not make the prefix " + NameOf(p.folder) + " (wineboot --init, " +
             Failed(r) + ")";
    }
  }
  Lock(fd, LOCK_SH);
  return ok;
}

// The prefixes this process holds: their lock files, open and locked shared.
std::map<std::string, std::pair<WinePrefix, int>>& Held() {
  static std::map<std::string, std::pair<WinePrefix, int>> held;
  return held;
}

#endif

}  // namespace

bool PrefixMade(const WinePrefix& p) {
  std::error_code ec;
  return fs::is_regular_file(p.folder / kMadeMark, ec);
}

#ifndef _WIN32

bool MakePrefix(const WinePrefix& p, std::string* why) {
  const int fd = OpenLock(p, why);
  if (fd < 0) return false;
  const bool ok = MakeLocked(p, fd, why);
  close(fd);
  return ok;
}

bool UseWinePrefix(const WinePrefix& p, std::string* why) {
  const std::string key = NameOf(p.folder);
  if (Held().count(key)) return true;
  const int fd = OpenLock(p, why);
  if (fd < 0) return false;
  if (!MakeLocked(p, fd, why)) {
    close(fd);
    return false;
  }
  Held().emplace(key, std::make_pair(p, fd));
  std::error_code ec;
  fs::create_directories(p.tmp(), ec);
  // The server stays up between this process's runs (Wine's own default is
  // 3 s) until EndWinePrefixes; Wine's services start now, with whatever
  // they print, rather than inside the first module's run.
  RunQuietly(p, Plus(p.server, {"-p60"}));
  RunQuietly(p, Plus(p.wine, {"cmd", "/c", "exit"}));
  return true;
}

void EndWinePrefixes() {
  for (auto& [key, held] : Held()) {
    const auto& [p, fd] = held;
    // Only the last holder ends the server: another plugin-host that still
    // holds the prefix keeps the lock shared, and this one then leaves it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      RunQuietly(p, Plus(p.server, {"-k"}));
      std::error_code ec;
      fs::remove_all(p.tmp(), ec);  // the ended server's socket folder
    }
    close(fd);
  }
  Held().clear();
}

#else

// Windows programs run directly on Windows: no prefix.
bool MakePrefix(const WinePrefix&, std::string* why) {
  *why = "Wine prefixes are made on Linux only";
  return false;
}
bool UseWinePrefix(const WinePrefix& p, std::string* why) { return MakePrefix(p, why); }
void EndWinePrefixes() {}

#endif

}  // namespace testhost
