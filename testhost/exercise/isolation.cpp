#include "exercise/isolation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "exercise/isolation_channel.h"
#include "invoke/guard.h"

namespace testhost {
namespace isolation {
namespace {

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

std::string Optional(const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : ""; }

std::string EncodeFault(const FaultReport& r) {
  return EncodeWhere(r.where) + kSep + Clean(r.signal) + kSep + Clean(r.description) + kSep +
         Optional(r.address) + kSep + (r.offset ? std::to_string(*r.offset) : "") + kSep +
         (r.timedOut ? "1" : "0") + kSep + (r.ended ? "1" : "0") + kSep +
         (r.exitStatus ? std::to_string(*r.exitStatus) : "");
}

std::optional<FaultReport> DecodeFault(std::string_view s) {
  const std::vector<std::string> f = Split(s);
  if (f.size() != 12) return std::nullopt;
  FaultReport r;
  r.where = DecodeWhere(f, 0);
  r.signal = f[5];
  r.description = f[6];
  if (!f[7].empty()) r.address = std::strtoull(f[7].c_str(), nullptr, 10);
  if (!f[8].empty()) r.offset = std::strtoll(f[8].c_str(), nullptr, 10);
  r.timedOut = f[9] == "1";
  r.ended = f[10] == "1";
  if (!f[11].empty()) r.exitStatus = static_cast<int>(std::strtol(f[11].c_str(), nullptr, 10));
  return r;
}

void Copy(char* to, size_t size, const std::string& s) {
  const size_t n = std::min(s.size(), size - 1);
  std::memcpy(to, s.data(), n);
  to[n] = '\0';
}

// The supervisor's side, after a child ended without a report: the finding,
// where the channel says module code last ran.
FaultReport Finding(const Channel& c, const FaultReport& how) {
  if (c.outcome == kFaulted && c.fault[0])
    if (std::optional<FaultReport> f = DecodeFault(c.fault)) return *f;
  FaultReport r = how;
  r.where = DecodeWhere(Split(c.where), 0);
  return r;
}

// What a fresh child can go on without: a member, or unloading.
bool Skippable(const FaultReport& f) {
  return (f.where.phase == Phase::Member && !(f.where.cls.empty() && f.where.member.empty())) ||
         f.where.phase == Phase::Unload;
}

// Adds a finding for the next child; false when it cannot be gone on
// without (the same member or the unload again, or neither at all).
bool Record(Channel* c, const FaultReport& f) {
  if (!Skippable(f)) return false;
  std::string_view all(c->findings);
  const std::string line = EncodeFault(f) + "\n";
  const std::string key = Clean(PhaseName(f.where.phase)) + kSep + Clean(f.where.cls) + kSep +
                          Clean(f.where.member) + kSep;
  size_t at = 0;
  while (at < all.size()) {  // a member is left out once found: never twice
    const size_t end = all.find('\n', at);
    const std::string_view one = all.substr(at, end - at);
    if (one.rfind(key, 0) == 0) return false;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (all.size() + line.size() + 1 > sizeof c->findings) return false;
  std::memcpy(c->findings + all.size(), line.c_str(), line.size() + 1);
  return true;
}

// Every finding the channel holds, in the order found.
std::vector<FaultReport> Findings(const Channel& c) {
  std::vector<FaultReport> out;
  std::string_view all(c.findings);
  while (!all.empty()) {
    const size_t end = all.find('\n');
    if (std::optional<FaultReport> f = DecodeFault(all.substr(0, end))) out.push_back(std::move(*f));
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return out;
}

constexpr int kMaxRuns = 10000;

// What the supervisor reports of a run that wrote no report.
Supervised Unreported(const Channel& c, const FaultReport& ending) {
  Supervised s;
  s.ending = ending;
  s.earlier = Findings(c);
  return s;
}

std::optional<Supervised> Loop(Channel* c, double limit) {
  for (int run = 0; run < kMaxRuns; ++run) {
    c->steps = 0;
    c->inModule = 0;
    c->outcome = kRunning;
    c->status = 0;
    c->where[0] = c->fault[0] = '\0';
    const ChildEnd end = RunOneChild(c, limit);
    if (end.started == Started::InChild) return std::nullopt;
    if (end.started == Started::Failed) {
      if (run == 0) return std::nullopt;  // no supervision: the run goes on here
      return Unreported(*c, Finding(*c, end.how));
    }
    if (c->outcome == kReported) return Supervised{c->status, std::nullopt, {}};
    const FaultReport f = Finding(*c, end.how);
    if (c->last) return Unreported(*c, f);
    if (Record(c, f)) {
      if (run + 2 == kMaxRuns) c->last = 1;
      continue;
    }
    // A member's fault that the guard caught: a last run reports it whole.
    if (c->outcome == kFaulted) {
      c->last = 1;
      continue;
    }
    return Unreported(*c, f);
  }
  return Supervised{};
}

}  // namespace

void Attach(Channel* c) {
  g_channel = c;
  g_child = ChildRun{};
  for (FaultReport& f : Findings(*c)) {
    if (f.where.phase == Phase::Unload) g_child.skipUnload = true;
    else g_child.skip.emplace(f.where.cls, f.where.member);
    g_child.findings.push_back(std::move(f));
  }
}

FaultReport EndedWithStatus(int status) {
  FaultReport r;
  r.signal = "EXIT";
  r.description = "exit status " + std::to_string(status);
  r.ended = true;
  r.exitStatus = status;
  return r;
}

FaultReport EndedBySignal(const char* name, bool fault) {
  FaultReport r;
  r.signal = name;
  // A fault that no guard caught ended the process: a fault all the same.
  r.description = fault ? "uncaught, it ended the process" : name;
  r.ended = !fault;
  return r;
}

FaultReport TimedOut(double limit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "did not return within %g s", limit);
  FaultReport r;
  r.signal = "TIMEOUT";
  r.description = buf;
  r.timedOut = true;
  return r;
}

}  // namespace isolation

using namespace isolation;

std::optional<Supervised> Supervise(const std::string& channelArg, double limitSeconds) {
#ifdef _WIN32
  if (!channelArg.empty()) {
    if (Channel* c = AttachChannel(channelArg)) Attach(c);
    return std::nullopt;
  }
#else
  (void)channelArg;
#endif
  Channel* c = MapChannel();
  if (!c) return std::nullopt;  // no supervision: the run goes on in this process
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->magic = kMagic;
  return Loop(c, limitSeconds);
}

const ChildRun* CurrentChild() { return g_channel ? &g_child : nullptr; }

bool LastRun() { return g_channel && g_channel->last; }

void ChildBegins(const Where& where) {
  EndIfForked();
  if (!g_channel) return;
  if (where.phase == Phase::None) {
    g_channel->inModule = 0;
    return;
  }
  g_channel->inModule = 0;
  Copy(g_channel->where, sizeof g_channel->where, EncodeWhere(where));
  g_channel->steps = g_channel->steps + 1;
  g_channel->inModule = 1;
}

void ChildReturned() {
  EndIfForked();
  if (g_channel) g_channel->inModule = 0;
}

void ChildFaulted(const FaultReport& fault) {
  if (g_channel) {
    Copy(g_channel->fault, sizeof g_channel->fault, EncodeFault(fault));
    g_channel->outcome = kFaulted;
  }
  EndAfterFault(3);
}

void ChildEnds(int status) {
  EndIfForked();
  if (!g_channel) return;
  std::fflush(stdout);
  std::fflush(stderr);
  g_channel->inModule = 0;
  g_channel->status = status;
  g_channel->outcome = kReported;
  EndAfterFault(status);
}

}  // namespace testhost
