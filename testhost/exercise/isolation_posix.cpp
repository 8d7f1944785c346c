// The supervisor's child on POSIX systems: a fork, in a process group of its
// own, that dies with the supervisor.
#ifndef _WIN32

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>

#include "base/process.h"
#include "exercise/isolation_channel.h"
#include "invoke/guard.h"

namespace testhost::isolation {
namespace {

struct SignalName {
  int signal;
  const char* name;
  bool fault;  // one of the fault guard's signals
};
constexpr SignalName kSignalNames[] = {
    {SIGSEGV, "SIGSEGV", true}, {SIGBUS, "SIGBUS", true},   {SIGILL, "SIGILL", true},
    {SIGFPE, "SIGFPE", true},   {SIGTRAP, "SIGTRAP", true}, {SIGABRT, "SIGABRT", true},
    {SIGHUP, "SIGHUP", false},  {SIGINT, "SIGINT", false},  {SIGQUIT, "SIGQUIT", false},
    {SIGKILL, "SIGKILL", false}, {SIGUSR1, "SIGUSR1", false}, {SIGUSR2, "SIGUSR2", false},
    {SIGPIPE, "SIGPIPE", false}, {SIGALRM, "SIGALRM", false}, {SIGTERM, "SIGTERM", false},
    {SIGXCPU, "SIGXCPU", false}, {SIGXFSZ, "SIGXFSZ", false}, {SIGSYS, "SIGSYS", false},
};

FaultReport Signalled(int sig) {
  for (const SignalName& s : kSignalNames)
    if (s.signal == sig) return EndedBySignal(s.name, s.fault);
  char name[32];
  std::snprintf(name, sizeof name, "signal %d", sig);
  return EndedBySignal(name, false);
}

pid_t g_supervisor = 0;

void DieWithParent() {
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

// In a process that module code forked from the run: it dies with the run,
// and ends as soon as it comes back into plugin-host's code (EndIfForked).
void ForkedByModule() { DieWithParent(); }

// The child's first steps, before anything of the run: its own group, and
// an end with the supervisor's (which may have come already).
void BecomeChild(Channel* c) {
  setpgid(0, 0);
  DieWithParent();
  if (getppid() != g_supervisor) _exit(0);
  MarkRunProcess();
  static bool once = [] { return pthread_atfork(nullptr, nullptr, ForkedByModule) == 0; }();
  (void)once;
  Attach(c);
}

// Whether the child has ended, without reaping it: while it is not reaped
// its id, and so its group's, cannot be taken by another process.
bool Ended(pid_t pid) {
  siginfo_t info{};
  const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  return r == 0 && info.si_pid == pid;
}

// Ends what is left of the child's group, then reaps the child and, as the
// subreaper of what it started, every process of its group, so that none is
// alive when this returns.
int EndGroup(pid_t pid) {
  kill(-pid, SIGKILL);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  int other = 0;
  while (waitpid(-pid, &other, 0) > 0 || errno == EINTR) {
  }
  // Processes that left the group died with their parent: reap those gone.
  while (waitpid(-1, &other, WNOHANG) > 0) {
  }
  return raw;
}

// The processes that the run's children leave behind become the
// supervisor's, to be reaped by it (and not by whatever adopts orphans).
void AdoptOrphans() {
#ifdef __linux__
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

}  // namespace

Channel* MapChannel() {
  void* mem = mmap(nullptr, sizeof(Channel), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                   -1, 0);
  return mem == MAP_FAILED ? nullptr : static_cast<Channel*>(mem);
}

ChildEnd RunOneChild(Channel* c, double limit) {
  std::fflush(nullptr);
  g_supervisor = getpid();
  AdoptOrphans();
  const auto pid = static_cast<pid_t>(ForkProcess());  // see there: qemu-user's mixed libraries
  if (pid < 0) return {Started::Failed, EndedBySignal("no child process", false)};
  if (pid == 0) {
    BecomeChild(c);
    return {Started::InChild, {}};
  }
  setpgid(pid, pid);  // as the child does, whichever runs first
  const bool ended = Watch(
      c, limit,
      [&] {
        if (Ended(pid)) return true;
        const timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        return false;
      },
      [] {});
  const int raw = EndGroup(pid);
  if (!ended) return {Started::Ended, TimedOut(limit)};
  if (WIFSIGNALED(raw)) return {Started::Ended, Signalled(WTERMSIG(raw))};
  return {Started::Ended, EndedWithStatus(WEXITSTATUS(raw))};
}

}  // namespace testhost::isolation

#endif
