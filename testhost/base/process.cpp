#include "base/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "base/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace testhost {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh pair of file names for one command's output.
struct Outputs {
  fs::path out, err;
};
Outputs FreshOutputs(size_t i) {
  static std::random_device rd;
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec);
  const std::string stem = "plugin-host-run-" + std::to_string(rd()) + "-" + std::to_string(i);
  return {dir / (stem + ".out"), dir / (stem + ".err")};
}

#ifdef _WIN32
// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

HANDLE OpenForChild(const fs::path& p) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(p.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}
#endif

}  // namespace

std::optional<std::string> FindOnPath(const std::string& name) {
  std::error_code ec;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return fs::exists(PathOf(name), ec) ? std::optional(name) : std::nullopt;
#ifdef _WIN32
  const wchar_t* path = _wgetenv(L"PATH");
  const std::string all = path ? Utf8(path) : "";
  const char sep = ';';
  const std::string suffix = fs::path(name).has_extension() ? "" : ".exe";
#else
  const char* path = std::getenv("PATH");
  const std::string all = path ? path : "";
  const char sep = ':';
  const std::string suffix;
#endif
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find(sep, at);
    if (end == std::string::npos) end = all.size();
    const std::string dir = all.substr(at, end - at);
    at = end + 1;
    if (dir.empty()) continue;
    const fs::path candidate = PathOf(dir) / PathOf(name + suffix);
    if (fs::is_regular_file(candidate, ec)) return NameOf(candidate);
  }
  return std::nullopt;
}

std::string SelfPath() {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return Utf8(buf);
#else
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
#endif
}

std::vector<ProcessResult> RunAll(const std::vector<std::vector<std::string>>& commands,
                                  double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  std::vector<ProcessResult> results(commands.size());
  std::vector<Outputs> files;
  for (size_t i = 0; i < commands.size(); ++i) files.push_back(FreshOutputs(i));
#ifdef _WIN32
  std::vector<HANDLE> running(commands.size(), nullptr);
  for (size_t i = 0; i < commands.size(); ++i) {
    ProcessResult& r = results[i];
    std::optional<std::string> program = FindOnPath(commands[i][0]);
    if (!program) {
      r.error = commands[i][0] + " not found";
      continue;
    }
    std::wstring line;
    for (size_t k = 0; k < commands[i].size(); ++k)
      line += (k ? L" " : L"") + Quoted(Wide(k ? commands[i][k] : *program));
    HANDLE out = OpenForChild(files[i].out), err = OpenForChild(files[i].err);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(Wide(*program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      running[i] = pi.hProcess;
      r.started = true;
    } else {
      r.error = "cannot start " + *program + " (error " + std::to_string(GetLastError()) + ")";
    }
    CloseHandle(out);
    CloseHandle(err);
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!running[i]) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (WaitForSingleObject(running[i], static_cast<DWORD>(std::max<int64_t>(0, left.count()))) ==
        WAIT_TIMEOUT) {
      TerminateProcess(running[i], 1);
      WaitForSingleObject(running[i], INFINITE);
      results[i].timedOut = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(running[i], &code);
    CloseHandle(running[i]);
    results[i].exitCode = static_cast<int>(code);
  }
#else
  std::vector<pid_t> running(commands.size(), 0);
  for (size_t i = 0; i < commands.size(); ++i) {
    ProcessResult& r = results[i];
    std::optional<std::string> program = FindOnPath(commands[i][0]);
    if (!program) {
      r.error = commands[i][0] + " not found";
      continue;
    }
    std::vector<char*> argv;
    for (const std::string& a : commands[i]) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, files[i].out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, files[i].err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
      running[i] = pid;
      r.started = true;
    } else {
      r.error = "cannot start " + *program + ": " + std::error_code(rc, std::generic_category()).message();
    }
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!running[i]) continue;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(running[i], &status, WNOHANG);
      if (done == running[i] || (done < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(running[i], SIGKILL);
        while (waitpid(running[i], &status, 0) < 0 && errno == EINTR) {
        }
        results[i].timedOut = true;
        break;
      }
      usleep(10000);
    }
    results[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
#endif
  for (size_t i = 0; i < commands.size(); ++i) {
    std::error_code ec;
    if (results[i].started) {
      results[i].out = ReadAll(files[i].out);
      results[i].err = ReadAll(files[i].err);
    }
    fs::remove(files[i].out, ec);
    fs::remove(files[i].err, ec);
  }
  return results;
}

}  // namespace testhost
