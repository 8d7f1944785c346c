#include "plugin_host/wine_prefix.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <thread>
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

#ifndef _WIN32

std::vector<std::string> Plus(std::vector<std::string> cmd, std::initializer_list<const char*> more) {
  cmd.insert(cmd.end(), more.begin(), more.end());
  return cmd;
}

// How long a program that starts Wine's services in a prefix may take
// (wineboot in a new prefix, the first program of a server). Under
// qemu-user on a loaded machine a start can hang for good: a process forked
// to start a service never reaches its exec, and every program of that
// server then waits. One that takes longer has its server, and with it
// every program of the prefix, ended, and is run once more.
// PLUGIN_HOST_WINE_START_SECONDS sets the time for a slower machine.
constexpr int kStartAttempts = 2;

int StartSeconds() {
  const char* set = std::getenv("PLUGIN_HOST_WINE_START_SECONDS");
  const long n = set ? std::strtol(set, nullptr, 10) : 0;
  return n > 0 && n <= 3600 ? static_cast<int>(n) : 150;
}

std::string NoEnd() {
  return "no end within " + std::to_string(StartSeconds()) + " s, " +
         std::to_string(kStartAttempts) + " times";
}

std::string Failed(const ProcessResult& r) {
  if (!r.started) return r.error;
  if (r.timedOut) return NoEnd();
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

// Runs the commands at once, each with its standard input empty and its
// output and errors in the file beside it in `logs`, and waits for each to
// end, at most `seconds`. What one leaves running is left running: the server
// it started, and Wine's own services (the desktop among them), which serve
// the prefix until its server ends, as when Wine starts them for a program
// of its own. (Run with pipes and ended with their process group, as
// RunAll runs a command, the services were killed as they started and the
// server wrote its errors into a pipe no one read.) One that does not end
// in time is ended with its process group. The result's `err` is its log.
std::vector<ProcessResult> RunServing(const std::vector<std::vector<std::string>>& cmds,
                                      const std::vector<fs::path>& logs, int seconds = 300) {
  std::vector<ProcessResult> results(cmds.size());
  std::vector<pid_t> pids(cmds.size(), -1);
  for (size_t k = 0; k < cmds.size(); ++k) {
    ProcessResult& r = results[k];
    const std::optional<std::string> program = cmds[k].empty() ? std::nullopt : FindOnPath(cmds[k][0]);
    if (!program) {
      r.error = (cmds[k].empty() ? std::string("no program") : cmds[k][0]) + " not found";
      continue;
    }
    std::vector<char*> argv;
    for (const std::string& a : cmds[k]) argv.push_back(const_cast<char*>(a.c_str()));
    argv[0] = const_cast<char*>(program->c_str());
    argv.push_back(nullptr);
    const int log = open(logs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || in < 0) {
      r.error = "cannot write " + NameOf(logs[k]);
      if (log >= 0) close(log);
      if (in >= 0) close(in);
      continue;
    }
    const pid_t parent = getpid();
    const pid_t pid = static_cast<pid_t>(ForkProcess());
    if (pid == 0) {  // only async-signal-safe calls from here to exec
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // the program itself, not what it leaves running
      if (getppid() != parent) _exit(127);
      dup2(in, 0);
      dup2(log, 1);
      dup2(log, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(log);
    close(in);
    if (pid < 0) {
      r.error = "cannot start " + *program;
      continue;
    }
    setpgid(pid, pid);
    pids[k] = pid;
    r.started = true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (size_t k = 0; k < cmds.size(); ++k) {
    if (pids[k] < 0) continue;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pids[k], &status, WNOHANG);
      if (done == pids[k] || (done < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        results[k].timedOut = true;
        kill(-pids[k], SIGKILL);
        while (waitpid(pids[k], &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) results[k].exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) results[k].signal = WTERMSIG(status);
    std::ifstream f(logs[k], std::ios::binary);
    std::string said((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    results[k].err = said.size() > 4096 ? said.substr(said.size() - 4096) : said;
  }
  return results;
}

// Each prefix's log of the programs RunServing runs for it, in its TMPDIR.
std::vector<fs::path> Logs(const std::vector<const WinePrefix*>& ps) {
  std::vector<fs::path> logs;
  std::error_code ec;
  for (const WinePrefix* p : ps) {
    fs::create_directories(p->tmp(), ec);
    logs.push_back(p->tmp() / "wine.log");
  }
  return logs;
}

std::vector<std::vector<std::string>> Each(const std::vector<const WinePrefix*>& ps,
                                           std::initializer_list<const char*> args,
                                           std::vector<std::string> WinePrefix::*program) {
  std::vector<std::vector<std::string>> cmds;
  for (const WinePrefix* p : ps) cmds.push_back(WithSettings(p->settings, Plus(p->*program, args)));
  return cmds;
}

// Runs `start` (a start of Wine's services in each prefix it is given, its
// programs given StartSeconds()) on the prefixes; those whose start did
// not end in time have their servers ended and are started once more, up
// to kStartAttempts in all. Each prefix's last result.
using Start = std::function<std::vector<ProcessResult>(const std::vector<const WinePrefix*>&)>;
std::vector<ProcessResult> StartRetried(const std::vector<const WinePrefix*>& ps,
                                        const Start& start) {
  std::vector<ProcessResult> last(ps.size());
  std::vector<size_t> todo(ps.size());
  for (size_t k = 0; k < todo.size(); ++k) todo[k] = k;
  for (int attempt = 0; attempt < kStartAttempts && !todo.empty(); ++attempt) {
    std::vector<const WinePrefix*> these;
    for (size_t k : todo) these.push_back(ps[k]);
    const std::vector<ProcessResult> r = start(these);
    std::vector<size_t> hung;
    std::vector<const WinePrefix*> ending;
    for (size_t j = 0; j < these.size(); ++j) {
      last[todo[j]] = r[j];
      if (r[j].timedOut) hung.push_back(todo[j]), ending.push_back(these[j]);
    }
    RunServing(Each(ending, {"-k"}, &WinePrefix::server), Logs(ending));
    todo = hung;
  }
  return last;
}

// Makes those of the prefixes that are not made, all at once, each under
// its lock (fds[k], left held shared); each one's error, empty when it is made.
std::vector<std::string> MakeLocked(const std::vector<WinePrefix>& ps, const std::vector<int>& fds) {
  std::vector<std::string> why(ps.size());
  std::vector<size_t> todo;
  for (size_t k = 0; k < ps.size(); ++k) {
    const std::string lock = "cannot lock " + NameOf(ps[k].folder) + ".lock";
    if (!Lock(fds[k], LOCK_SH)) why[k] = lock;
    else if (PrefixMade(ps[k])) continue;
    else if (!Lock(fds[k], LOCK_EX)) why[k] = lock;
    else if (!PrefixMade(ps[k])) todo.push_back(k);  // not made meanwhile by another plugin-host
  }
  std::vector<const WinePrefix*> making;
  std::error_code ec;
  for (size_t k : todo) making.push_back(&ps[k]);
  if (!making.empty()) {
    const std::vector<ProcessResult> made =
        StartRetried(making, [&](const std::vector<const WinePrefix*>& these) {
          for (const WinePrefix* p : these) {
            fs::remove_all(p->folder, ec);  // what an ended run or a hung start left
            fs::create_directories(p->tmp(), ec);
          }
          return RunServing(Each(these, {"wineboot", "--init"}, &WinePrefix::wine), Logs(these),
                            StartSeconds());
        });
    // Their servers write the registry out as they end.
    RunServing(Each(making, {"-k"}, &WinePrefix::server), Logs(making));
    for (size_t i = 0; i < todo.size(); ++i) {
      const WinePrefix& p = ps[todo[i]];
      fs::remove_all(p.tmp(), ec);
      const ProcessResult& r = made[i];
      if (!r.started || r.timedOut || r.exitCode != 0) {
        why[todo[i]] = "Wine could not make the prefix " + NameOf(p.folder) + " (wineboot --init, " +
                       Failed(r) + ")";
        continue;
      }
      std::ofstream(p.folder / kMadeMark) << "made by plugin-host\n";
      if (!PrefixMade(p)) why[todo[i]] = "cannot write into " + NameOf(p.folder);
    }
  }
  for (int fd : fds) Lock(fd, LOCK_SH);
  return why;
}

// Each prefix's lock file opened (-1 and its error where it cannot be).
std::vector<int> OpenLocks(const std::vector<WinePrefix>& ps, std::vector<std::string>* why) {
  std::vector<int> fds;
  for (size_t k = 0; k < ps.size(); ++k) fds.push_back(OpenLock(ps[k], &(*why)[k]));
  return fds;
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

std::vector<std::string> MakePrefixes(const std::vector<WinePrefix>& all) {
  std::vector<std::string> why(all.size());
  const std::vector<int> fds = OpenLocks(all, &why);
  std::vector<WinePrefix> ps;
  std::vector<int> open;
  std::vector<size_t> at;
  for (size_t k = 0; k < all.size(); ++k)
    if (fds[k] >= 0) ps.push_back(all[k]), open.push_back(fds[k]), at.push_back(k);
  const std::vector<std::string> made = MakeLocked(ps, open);
  for (size_t i = 0; i < ps.size(); ++i) why[at[i]] = made[i];
  for (int fd : open) close(fd);
  return why;
}

std::vector<std::string> UseWinePrefixes(const std::vector<WinePrefix>& all) {
  // Failures are said again, not tried again, within one run.
  static std::map<std::string, std::string> failed;
  std::vector<std::string> why(all.size());
  std::vector<WinePrefix> ps;
  std::vector<size_t> at;
  for (size_t k = 0; k < all.size(); ++k) {
    const std::string key = NameOf(all[k].folder);
    if (auto f = failed.find(key); f != failed.end()) why[k] = f->second;
    else if (!Held().count(key) &&
             std::none_of(ps.begin(), ps.end(), [&](const WinePrefix& p) { return p.folder == all[k].folder; }))
      ps.push_back(all[k]), at.push_back(k);
  }
  std::vector<std::string> err(ps.size());
  const std::vector<int> fds = OpenLocks(ps, &err);
  std::vector<WinePrefix> locked;
  std::vector<int> open;
  std::vector<size_t> of;
  for (size_t i = 0; i < ps.size(); ++i)
    if (fds[i] >= 0) locked.push_back(ps[i]), open.push_back(fds[i]), of.push_back(i);
  const std::vector<std::string> made = MakeLocked(locked, open);
  std::vector<const WinePrefix*> started;
  for (size_t j = 0; j < locked.size(); ++j) {
    if (!made[j].empty()) {
      err[of[j]] = made[j];
      close(open[j]);
      continue;
    }
    Held().emplace(NameOf(locked[j].folder), std::make_pair(locked[j], open[j]));
    std::error_code ec;
    fs::create_directories(locked[j].tmp(), ec);
    started.push_back(&Held().at(NameOf(locked[j].folder)).first);
  }
  // The servers stay up between this process's runs (Wine's own default is
  // 3 s) until EndWinePrefixes; Wine's services start now, with whatever
  // they print, rather than inside the first module's run.
  const std::vector<ProcessResult> warmed =
      StartRetried(started, [](const std::vector<const WinePrefix*>& these) {
        RunServing(Each(these, {"-p60"}, &WinePrefix::server), Logs(these));
        return RunServing(Each(these, {"cmd", "/c", "exit"}, &WinePrefix::wine), Logs(these),
                          StartSeconds());
      });
  for (size_t j = 0; j < started.size(); ++j) {
    if (!warmed[j].timedOut) continue;
    // Its server ended: not held, and no run is started in it.
    const std::string key = NameOf(started[j]->folder);
    for (size_t i = 0; i < ps.size(); ++i)
      if (NameOf(ps[i].folder) == key)
        err[i] = "Wine's services did not start in " + key + " (cmd /c exit, " + NoEnd() + ")";
    close(Held().at(key).second);
    Held().erase(key);
  }
  for (size_t i = 0; i < ps.size(); ++i) {
    if (!err[i].empty()) failed[NameOf(ps[i].folder)] = err[i];
    why[at[i]] = err[i];
  }
  // A prefix given twice: the answer of its first.
  for (size_t k = 0; k < all.size(); ++k)
    if (why[k].empty())
      if (auto f = failed.find(NameOf(all[k].folder)); f != failed.end()) why[k] = f->second;
  return why;
}

void EndWinePrefixes() {
  // Only the last holder ends a server: another plugin-host that still
  // holds the prefix keeps its lock shared, and this one then leaves it.
  std::vector<const WinePrefix*> last;
  for (auto& [key, held] : Held())
    if (flock(held.second, LOCK_EX | LOCK_NB) == 0) last.push_back(&held.first);
  RunServing(Each(last, {"-k"}, &WinePrefix::server), Logs(last));
  std::error_code ec;
  for (const WinePrefix* p : last) fs::remove_all(p->tmp(), ec);  // the ended server's socket folder
  for (auto& [key, held] : Held()) close(held.second);
  Held().clear();
}

#else

// Windows programs run directly on Windows: no prefix.
std::vector<std::string> MakePrefixes(const std::vector<WinePrefix>& ps) {
  return std::vector<std::string>(ps.size(), "Wine prefixes are made on Linux only");
}
std::vector<std::string> UseWinePrefixes(const std::vector<WinePrefix>& ps) {
  return MakePrefixes(ps);
}
void EndWinePrefixes() {}

#endif

bool MakePrefix(const WinePrefix& p, std::string* why) {
  *why = MakePrefixes({p})[0];
  return why->empty();
}

bool UseWinePrefix(const WinePrefix& p, std::string* why) {
  *why = UseWinePrefixes({p})[0];
  return why->empty();
}

}  // namespace testhost
