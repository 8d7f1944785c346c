/*
 * Runs a list of commands side by side and collects the exit state and output of each. RunAll()
 * fills free slots through Start(), then calls Step() on the running children; Step() drains the
 * pipes, ends a child over its time or output cap, and finally releases what Start() opened. A job
 * object on Windows and a process group elsewhere reach the child's descendants. One thread serves
 * all the children, so both Drain() versions must read without waiting.
 */
#include "base/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#endif
extern char** environ;
#endif

namespace testhost {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& a) {
  // An empty argument needs quotes, or it would vanish from the line.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are held back until the next character is known, since only a run before a quote
    // is doubled: a\"b has a run of one, so 1 * 2 + 1 = 3 are written before the quote.
    q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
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
  // 32768 wide characters hold the longest path Windows has. n leaves out the terminator and is 0
  // on failure, which gives an empty string.
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return Utf8(buf);
#else
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
#endif
}

namespace {

using Clock = std::chrono::steady_clock;

// What is collected of one stream: up to the cap, and whether more came.
struct Collected {
  std::string text;
  bool over = false;
  // Bytes past the cap are dropped, though the caller has taken them from the pipe. With a cap of
  // 10, 8 bytes held and n = 5, room is 2: two are kept and over is set. Reaching 10 exactly does
  // not set it.
  void add(const char* data, size_t n, size_t cap) {
    const size_t room = cap > text.size() ? cap - text.size() : 0;
    text.append(data, std::min(n, room));
    over = over || n > room;
  }
};

#ifdef _WIN32
// Plain handles without a destructor: Start() opens them and Step() closes them when it finishes,
// so a started child must be stepped until Step() returns true.
struct Child {
  size_t index;
  HANDLE process = nullptr, job = nullptr, out = nullptr, err = nullptr;
  Clock::time_point deadline;
  Collected o, e;
};

// Reads what a pipe holds now, without waiting; false once it is closed.
bool Drain(HANDLE pipe, Collected* into, size_t cap) {
  char buf[65536];
  for (;;) {
    DWORD avail = 0;
    // Peeking first keeps ReadFile from blocking, as no more is asked for than is already there.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false;
    if (avail == 0) return true;
    DWORD got = 0;
    if (!ReadFile(pipe, buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr)) return false;
    into->add(buf, got, cap);
  }
}

bool Start(const std::vector<std::string>& command, Child* c, ProcessResult* r) {
  std::optional<std::string> program = FindOnPath(command[0]);
  if (!program) {
    r->error = command[0] + " not found";
    return false;
  }
  std::wstring line;
  for (size_t k = 0; k < command.size(); ++k)
    line += (k ? L" " : L"") + Quoted(Wide(k ? command[k] : *program));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outW = nullptr, errW = nullptr;
  CreatePipe(&c->out, &outW, &sa, 0);
  CreatePipe(&c->err, &errW, &sa, 0);
  SetHandleInformation(c->out, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(c->err, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = outW;
  si.hStdError = errW;
  PROCESS_INFORMATION pi{};
  // In a job of its own, so that whatever it starts ends with it.
  c->job = CreateJobObjectW(nullptr, nullptr);
  // The job ends its processes when its last handle closes, so they also end if this process dies
  // before it can clean up.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
  limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (c->job)
    SetInformationJobObject(c->job, JobObjectExtendedLimitInformation, &limit, sizeof limit);
  // Started suspended so that it joins the job before its first instruction; a process it started
  // earlier would be outside the job.
  const bool ok = StartWindowsProcess(Wide(*program).c_str(), line, CREATE_SUSPENDED, &si, &pi);
  CloseHandle(outW);
  CloseHandle(errW);
  CloseHandle(in);
  if (!ok) {
    r->error = "cannot start " + *program + " (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(c->out);
    CloseHandle(c->err);
    if (c->job) CloseHandle(c->job);
    return false;
  }
  if (c->job) AssignProcessToJobObject(c->job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  c->process = pi.hProcess;
  return true;
}

// Ends the child and whatever it started.
void EndAll(Child* c) {
  // Without a job only the child itself can be reached. The wait makes sure the exit code is final
  // before Step() reads it.
  if (c->job) TerminateJobObject(c->job, 1);
  else TerminateProcess(c->process, 1);
  WaitForSingleObject(c->process, INFINITE);
}

// True when the child has ended and its output is read.
bool Step(Child* c, ProcessResult* r, size_t cap) {
  const bool outOpen = Drain(c->out, &c->o, cap), errOpen = Drain(c->err, &c->e, cap);
  const bool ended = WaitForSingleObject(c->process, 0) == WAIT_OBJECT_0;
  if (!ended) {
    if (c->o.over || c->e.over) {
      r->outputCapped = true;
      EndAll(c);
    } else if (Clock::now() >= c->deadline) {
      r->timedOut = true;
      EndAll(c);
    } else {
      return false;
    }
  }
  (void)outOpen, (void)errOpen;
  if (c->job) TerminateJobObject(c->job, 1);  // what it left running
  // Picks up what was written between the first drain and the end of the child.
  Drain(c->out, &c->o, cap);
  Drain(c->err, &c->e, cap);
  DWORD code = 0;
  GetExitCodeProcess(c->process, &code);
  r->exitCode = static_cast<int>(code);
  CloseHandle(c->process);
  CloseHandle(c->out);
  CloseHandle(c->err);
  if (c->job) CloseHandle(c->job);
  return true;
}
#else
struct Child {
  size_t index;
  pid_t pid = 0;
  int out = -1, err = -1;
  Clock::time_point deadline;
  Collected o, e;
};

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Reads what a pipe holds now, without waiting; closes it at its end.
void Drain(int* fd, Collected* into, size_t cap) {
  char buf[65536];
  // Needs the O_NONBLOCK that Start() sets, or read would wait once the pipe is empty. End of
  // file, or an error other than the ones handled here, closes the descriptor, and that ends the
  // loop.
  while (*fd >= 0) {
    const ssize_t n = read(*fd, buf, sizeof buf);
    if (n > 0) {
      into->add(buf, static_cast<size_t>(n), cap);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseFd(fd);
  }
}

bool Start(const std::vector<std::string>& command, Child* c, ProcessResult* r) {
  std::optional<std::string> program = FindOnPath(command[0]);
  if (!program) {
    r->error = command[0] + " not found";
    return false;
  }
  // Built before fork because allocating memory is not async-signal-safe. The pointers borrow from
  // command and program, which both outlive the exec.
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv[0] = const_cast<char*>(program->c_str());
  argv.push_back(nullptr);
  int out[2], err[2], status[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r->error = "no pipe", false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return r->error = "no pipe", false;
  }
  // Tells a failed exec from a started program: a successful exec closes the writing end through
  // O_CLOEXEC and the parent reads end of file, while a failure sends errno.
  if (pipe2(status, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    return r->error = "no pipe", false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no signal would come; a changed
    // parent id shows it.
    if (getppid() != parent) _exit(127);
#endif
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    // dup2 leaves close-on-exec off on the copy, so the standard descriptors survive exec while
    // the pipe's original ones close.
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(argv[0], argv.data());
    const int e = errno;
    (void)!write(status[1], &e, sizeof e);
    _exit(127);
  }
  // The parent must let go of the writing ends, or the read of status below and later Drain()
  // would not see end of file.
  close(out[1]);
  close(err[1]);
  close(status[1]);
  if (pid < 0) {
    r->error = "cannot start " + *program + ": " + std::error_code(errno, std::generic_category()).message();
    close(out[0]), close(err[0]), close(status[0]);
    return false;
  }
  // The group must exist before Step() signals it by the negative pid.
  setpgid(pid, pid);  // as the child does, whichever runs first
  int e = 0;
  const bool execFailed = read(status[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e);
  close(status[0]);
  if (execFailed) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(out[0]), close(err[0]);
    r->error = "cannot start " + *program + ": " + std::error_code(e, std::generic_category()).message();
    return false;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  c->pid = pid;
  c->out = out[0];
  c->err = err[0];
  return true;
}

// True when the child has ended and its output is read.
bool Step(Child* c, ProcessResult* r, size_t cap) {
  Drain(&c->out, &c->o, cap);
  Drain(&c->err, &c->e, cap);
  int status = 0;
  pid_t done = waitpid(c->pid, &status, WNOHANG);
  while (done < 0 && errno == EINTR) done = waitpid(c->pid, &status, WNOHANG);
  // 0 means still running. The output cap is looked at before the deadline, so at most one of the
  // two flags is set.
  if (done == 0) {
    if (c->o.over || c->e.over) r->outputCapped = true;
    else if (Clock::now() >= c->deadline) r->timedOut = true;
    else return false;
    kill(-c->pid, SIGKILL);
    // Reaps the killed child and takes its status: after SIGKILL, signal becomes 9 and exitCode
    // stays -1.
    while (waitpid(c->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Whatever it started and left running holds its pipes open: end it, then
  // read what is left.
  kill(-c->pid, SIGKILL);
  // At most 200 rounds of 5 ms, about a second, so that a process outside the group holding a pipe
  // open cannot stall the other children for longer.
  for (int i = 0; i < 200 && (c->out >= 0 || c->err >= 0); ++i) {
    Drain(&c->out, &c->o, cap);
    Drain(&c->err, &c->e, cap);
    if (c->out >= 0 || c->err >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  CloseFd(&c->out);
  CloseFd(&c->err);
  if (WIFEXITED(status)) r->exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r->signal = WTERMSIG(status);
  return true;
}

// Waits until one of the children's pipes has something, or `ms` passed.
void Wait(const std::vector<Child>& running, int ms) {
  // A pipe that closes wakes poll too. A child with both pipes closed gives nothing to watch, so
  // the limit ms is what brings RunAll() back to check its end and the deadlines.
  std::vector<pollfd> fds;
  for (const Child& c : running) {
    if (c.out >= 0) fds.push_back({c.out, POLLIN, 0});
    if (c.err >= 0) fds.push_back({c.err, POLLIN, 0});
  }
  if (fds.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  else poll(fds.data(), fds.size(), ms);
}
#endif

}  // namespace

size_t JobsFor(size_t jobs) {
  if (jobs) return jobs;
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 2;
}

std::vector<ProcessResult> RunAll(const std::vector<std::vector<std::string>>& commands,
                                  const RunLimits& limits) {
  // Sized once, so the references and pointers into it stay valid and each result keeps the place
  // of its command, in whatever order the children finish.
  std::vector<ProcessResult> results(commands.size());
  const size_t jobs = JobsFor(limits.jobs);
  const auto time = std::chrono::milliseconds(static_cast<int64_t>(limits.seconds * 1000));
  std::vector<Child> running;
  size_t next = 0;
  while (next < commands.size() || !running.empty()) {
    // A command that fails to start takes no slot, and the loop goes straight on to the next one.
    while (next < commands.size() && running.size() < jobs) {
      Child c;
      c.index = next;
      // Taken before Start(), so the time spent starting counts as well.
      c.deadline = Clock::now() + time;
      if (commands[next].empty()) results[next].error = "no program";
      else if (Start(commands[next], &c, &results[next])) running.push_back(std::move(c));
      results[next].started = results[next].error.empty();
      ++next;
    }
    for (size_t i = 0; i < running.size();) {
      Child& c = running[i];
      ProcessResult& r = results[c.index];
      if (!Step(&c, &r, limits.outputBytes)) {
        ++i;
        continue;
      }
      r.out = std::move(c.o.text);
      r.err = std::move(c.e.text);
      // The next child moves into place i, so i is not advanced.
      running.erase(running.begin() + static_cast<ptrdiff_t>(i));
    }
#ifdef _WIN32
    if (!running.empty()) Sleep(5);
#else
    if (!running.empty()) Wait(running, 20);
#endif
  }
  return results;
}

#if defined(__SANITIZE_THREAD__)
#define CP_LIBRARY_FORK 1  // its own threads need the library's handling
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CP_LIBRARY_FORK 1
#endif
#endif

#ifdef _WIN32
bool StartWindowsProcess(const wchar_t* program, const std::wstring& line, unsigned long flags,
                         STARTUPINFOW* startup, PROCESS_INFORMATION* started) {
  // At most five attempts, with pauses of 20, 40, 80 and 160 ms between them, 300 ms in all. Any
  // other error returns at once, with GetLastError() left for the caller.
  for (int attempt = 0;; ++attempt) {
    std::wstring writable = line;  // CreateProcessW may write to it
    if (CreateProcessW(program, writable.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                       startup, started))
      return true;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 4) return false;
    Sleep(20u << attempt);
  }
}
#endif

long ForkProcess() {
#ifdef _WIN32
  return -1;
#elif defined(__linux__) && !defined(CP_LIBRARY_FORK)
  // SIGCHLD lets the parent wait for the child as after fork, and the zero stack lets the child go
  // on with a copy of the caller's. With a single thread, no other thread can hold a C library
  // lock at the moment of the copy.
  if (__libc_single_threaded) return syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  return fork();
#else
  return fork();
#endif
}

}  // namespace testhost
