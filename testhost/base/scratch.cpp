#include "base/scratch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/paths.h"
#include "base/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testhost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "plugin-host-";

long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

bool Alive(long pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
#else
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// Removes the folders of earlier runs whose process is gone: their names
// carry its id.
void Sweep(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = NameOf(e.path().filename());
    if (name.rfind(kPrefix, 0) != 0 || !e.is_directory(ec) || e.is_symlink(ec)) continue;
    const long pid = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
    if (pid > 0 && !Alive(pid)) RemoveTree(e.path());
  }
}

#ifndef _WIN32
// A process outside this run's process group that waits for the run to end
// (its end of a pipe closes, however the run ends) and then removes `dir`.
void StartWatcher(const fs::path& dir) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const auto pid = static_cast<pid_t>(ForkProcess());
  if (pid == 0) {
    close(fds[1]);
    setsid();
    // Nothing of the run's: no standard streams, no other descriptors.
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != fds[0]) close(fd);
    char c;
    ssize_t n;
    do n = read(fds[0], &c, 1);
    while (n > 0 || (n < 0 && errno == EINTR));
    RemoveTree(dir);
    _exit(0);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return;
  }
  // The write end stays open, unseen by the programs the run starts, until
  // this process and its forks end.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
}
#endif

struct Folder {
  fs::path path;
  long owner = 0;
  ~Folder() {
    if (!path.empty() && owner == ProcessId()) RemoveTree(path);
  }
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

}  // namespace

std::optional<fs::path> MakeRunFolder(const fs::path& parent, bool watched, std::string* error) {
  if (watched) Sweep(parent);
  const std::string stem = std::string(kPrefix) + std::to_string(ProcessId()) + "-";
#ifdef _WIN32
  (void)watched;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path p = parent / PathOf(stem + std::to_string(GetTickCount64() % 1000000 + attempt));
    if (CreateDirectoryW(p.wstring().c_str(), nullptr)) return p;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  *error = "cannot make a folder in " + NameOf(parent) + " (error " +
           std::to_string(GetLastError()) + ")";
  return std::nullopt;
#else
  std::string templ = NameOf(parent / (stem + "XXXXXX"));
  if (!mkdtemp(templ.data())) {
    *error = "cannot make a folder in " + NameOf(parent) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (watched) StartWatcher(templ);
  return fs::path(templ);
#endif
}

const fs::path& ScratchFolder(std::string* error) {
  Folder& f = TheFolder();
  if (!f.path.empty()) return f.path;
  // Inside the folder of the run that started this one, which that run's
  // watcher removes; else in the temporary directory, watched.
  std::error_code ec;
  const char* inherited = std::getenv(kScratchVariable);
  const bool nested = inherited && *inherited && fs::is_directory(PathOf(inherited), ec);
  const fs::path parent = nested ? PathOf(inherited) : fs::temp_directory_path(ec);
  if (!nested && ec) {
    *error = "no temporary directory: " + ec.message();
    return f.path;
  }
  std::optional<fs::path> made = MakeRunFolder(parent, !nested, error);
  if (!made) return f.path;
  f.path = *made;
  f.owner = ProcessId();
  // The programs this run starts keep their files inside it too.
#ifdef _WIN32
  _wputenv_s(Wide(kScratchVariable).c_str(), f.path.wstring().c_str());
#else
  setenv(kScratchVariable, f.path.c_str(), 1);
#endif
  return f.path;
}

}  // namespace testhost
