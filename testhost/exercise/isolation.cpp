#include "exercise/isolation.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include "invoke/guard.h"

namespace testhost {
namespace {

// The memory the supervisor and its child share: plain bytes, written by one
// side while the other waits or only reads.
struct Channel {
  uint32_t magic;
  volatile uint32_t calls;      // calls begun by the child, for the time limit
  volatile uint32_t inMember;   // the child is in a member call
  volatile uint32_t last;       // the last run: a fault there ends it with a report
  char where[2048];             // the call under way (Encode of a Where)
  char fault[4096];             // a member's fault (Encode of a FaultReport)
  char findings[120 * 1024];    // every finding so far, one per line, for the next child
};
constexpr uint32_t kMagic = 0x45584552;

Channel* g_channel = nullptr;  // set in a child
ChildRun g_child;

// --- Text form of what crosses over: fields separated by 0x1F -------------------------

constexpr char kSep = '\x1f';

std::string Clean(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == kSep || c == '\n' || c == '\0') c = ' ';
  return out;
}

std::string EncodeWhere(const Where& w) {
  return Clean(PhaseName(w.phase)) + kSep + Clean(w.cls) + kSep + Clean(w.member) + kSep +
         CallKindName(w.call) + kSep + (w.declaration ? "1" + Clean(*w.declaration) : "0");
}

std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == kSep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

Where DecodeWhere(const std::vector<std::string>& f, size_t at) {
  Where w;
  if (f.size() < at + 5) return w;
  w.phase = PhaseNamed(f[at]);
  w.cls = f[at + 1];
  w.member = f[at + 2];
  w.call = CallKindNamed(f[at + 3]);
  if (!f[at + 4].empty() && f[at + 4][0] == '1') w.declaration = f[at + 4].substr(1);
  return w;
}

std::string EncodeFault(const FaultReport& r) {
  return EncodeWhere(r.where) + kSep + Clean(r.signal) + kSep + Clean(r.description) + kSep +
         (r.address ? std::to_string(*r.address) : "") + kSep +
         (r.offset ? std::to_string(*r.offset) : "") + kSep + (r.timedOut ? "1" : "0");
}

std::optional<FaultReport> DecodeFault(std::string_view s) {
  const std::vector<std::string> f = Split(s);
  if (f.size() != 10) return std::nullopt;
  FaultReport r;
  r.where = DecodeWhere(f, 0);
  r.signal = f[5];
  r.description = f[6];
  if (!f[7].empty()) r.address = std::strtoull(f[7].c_str(), nullptr, 10);
  if (!f[8].empty()) r.offset = std::strtoll(f[8].c_str(), nullptr, 10);
  r.timedOut = f[9] == "1";
  return r;
}

void Copy(char* to, size_t size, const std::string& s) {
  const size_t n = std::min(s.size(), size - 1);
  std::memcpy(to, s.data(), n);
  to[n] = '\0';
}

// The child's side: what the supervisor left in the channel.
void Attach(Channel* c) {
  g_channel = c;
  g_child = ChildRun{};
  std::string_view all(c->findings);
  while (!all.empty()) {
    const size_t end = all.find('\n');
    if (std::optional<FaultReport> f = DecodeFault(all.substr(0, end))) {
      g_child.skip.emplace(f->where.cls, f->where.member);
      g_child.findings.push_back(std::move(*f));
    }
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
}

// The supervisor's side, after a child ended without completing: the finding.
FaultReport Finding(const Channel& c, bool timedOut, double limit, const std::string& ended) {
  if (!timedOut && c.fault[0])
    if (std::optional<FaultReport> f = DecodeFault(c.fault)) return *f;
  FaultReport r;
  r.where = DecodeWhere(Split(c.where), 0);
  if (r.where.phase == Phase::None) r.where.phase = Phase::Member;
  if (timedOut) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "did not return within %g s", limit);
    r.signal = "TIMEOUT";
    r.description = buf;
  } else {
    r.signal = ended;
    r.description = "the run ended without a report";
  }
  r.timedOut = timedOut;
  return r;
}

// Adds a finding for the next child; false when nothing more can be skipped
// (the same member again, or no member at all).
bool Record(Channel* c, const FaultReport& f) {
  if (f.where.cls.empty() && f.where.member.empty()) return false;
  std::string_view all(c->findings);
  const std::string line = EncodeFault(f) + "\n";
  const std::string key = std::string(1, kSep) + Clean(f.where.cls) + kSep + Clean(f.where.member) +
                          kSep;
  size_t at = 0;
  while (at < all.size()) {  // a member is skipped once found: never twice
    const size_t end = all.find('\n', at);
    const std::string_view one = all.substr(at, end - at);
    if (one.find(key) != std::string_view::npos) return false;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (all.size() + line.size() + 1 > sizeof c->findings) return false;
  std::memcpy(c->findings + all.size(), line.c_str(), line.size() + 1);
  return true;
}

using Clock = std::chrono::steady_clock;

// Waits for the child: its exit status, or nothing when a member call ran
// past the limit (the child is then ended).
template <class Poll, class Kill>
std::optional<int> Watch(Channel* c, double limit, Poll poll, Kill kill) {
  uint32_t calls = c->calls;
  Clock::time_point since = Clock::now();
  for (;;) {
    if (std::optional<int> status = poll()) return status;
    if (c->calls != calls) {
      calls = c->calls;
      since = Clock::now();
    } else if (c->inMember &&
               std::chrono::duration<double>(Clock::now() - since).count() > limit) {
      kill();
      return std::nullopt;
    }
  }
}

constexpr int kMaxRuns = 10000;

#ifdef _WIN32

std::optional<int> SuperviseWindows(double limit) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(Channel),
                                  nullptr);
  if (!map) return std::nullopt;  // no supervision: the run goes on in this process
  auto* c = static_cast<Channel*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Channel)));
  if (!c) return std::nullopt;
  std::memset(c, 0, sizeof *c);
  c->magic = kMagic;
  std::wstring command = GetCommandLineW();
  command += L" --channel=" + std::to_wstring(reinterpret_cast<uintptr_t>(map));
  for (HANDLE h : {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                   GetStdHandle(STD_ERROR_HANDLE)})
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  for (int run = 0; run < kMaxRuns; ++run) {
    c->calls = 0;
    c->inMember = 0;
    c->where[0] = c->fault[0] = '\0';
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring line = command;  // CreateProcessW may write to it
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi))
      return std::nullopt;
    CloseHandle(pi.hThread);
    std::optional<int> status = Watch(
        c, limit,
        [&]() -> std::optional<int> {
          if (WaitForSingleObject(pi.hProcess, 20) != WAIT_OBJECT_0) return std::nullopt;
          DWORD code = 0;
          GetExitCodeProcess(pi.hProcess, &code);
          return static_cast<int>(code);
        },
        [&] {
          TerminateProcess(pi.hProcess, 1);
          WaitForSingleObject(pi.hProcess, INFINITE);
        });
    CloseHandle(pi.hProcess);
    // An exception status (0xC0000005 and the like) is a child that ended
    // unhandled: like a fault, but without the guard's account of it.
    const bool unhandled = status && static_cast<uint32_t>(*status) >= 0xC0000000u;
    if (status && *status != kMemberFaultedExit && !unhandled) return *status;
    char ended[32];
    std::snprintf(ended, sizeof ended, "status 0x%X", status ? static_cast<unsigned>(*status) : 0u);
    if (c->last) return status ? *status : 3;
    if (!Record(c, Finding(*c, !status, limit, ended)) || run + 2 == kMaxRuns) c->last = 1;
  }
  return 3;
}

#else

std::optional<int> SupervisePosix(double limit) {
  void* mem = mmap(nullptr, sizeof(Channel), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                   -1, 0);
  if (mem == MAP_FAILED) return std::nullopt;  // no supervision: the run goes on here
  auto* c = static_cast<Channel*>(mem);
  std::memset(c, 0, sizeof *c);
  c->magic = kMagic;
  std::fflush(nullptr);
  for (int run = 0; run < kMaxRuns; ++run) {
    c->calls = 0;
    c->inMember = 0;
    c->where[0] = c->fault[0] = '\0';
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      Attach(c);
      return std::nullopt;  // the child goes on with the run
    }
    int raw = 0;
    std::optional<int> status = Watch(
        c, limit,
        [&]() -> std::optional<int> {
          const pid_t done = waitpid(pid, &raw, WNOHANG);
          if (done == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          const timespec pause{0, 5 * 1000 * 1000};
          nanosleep(&pause, nullptr);
          return std::nullopt;
        },
        [&] {
          kill(pid, SIGKILL);
          waitpid(pid, &raw, 0);
        });
    if (status && *status != kMemberFaultedExit && *status < 128) return *status;
    char ended[32];
    std::snprintf(ended, sizeof ended, "signal %d", status ? *status - 128 : 0);
    if (c->last) return status ? *status : 3;
    if (!Record(c, Finding(*c, !status, limit, ended)) || run + 2 == kMaxRuns) c->last = 1;
  }
  return 3;
}

#endif

}  // namespace

std::optional<int> Supervise(const std::string& channelArg, double limitSeconds) {
#ifdef _WIN32
  if (!channelArg.empty()) {
    auto map = reinterpret_cast<HANDLE>(std::strtoull(channelArg.c_str(), nullptr, 10));
    auto* c = static_cast<Channel*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Channel)));
    if (c && c->magic == kMagic) Attach(c);
    return std::nullopt;
  }
  return SuperviseWindows(limitSeconds);
#else
  (void)channelArg;
  return SupervisePosix(limitSeconds);
#endif
}

const ChildRun* CurrentChild() { return g_channel ? &g_child : nullptr; }

bool LastRun() { return g_channel && g_channel->last; }

void ChildBegins(const Where& where) {
  if (!g_channel) return;
  g_channel->inMember = 0;
  Copy(g_channel->where, sizeof g_channel->where, EncodeWhere(where));
  g_channel->inMember = where.phase == Phase::Member ? 1 : 0;
  g_channel->calls = g_channel->calls + 1;
}

void ChildFaulted(const FaultReport& fault) {
  if (g_channel) Copy(g_channel->fault, sizeof g_channel->fault, EncodeFault(fault));
  EndAfterFault(kMemberFaultedExit);
}

}  // namespace testhost
