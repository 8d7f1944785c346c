// The supervisor's parts (isolation.h): the memory it shares with its
// children, and the one child's run that each system starts its own way
// (isolation_posix.cpp, isolation_windows.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "report/report.h"

namespace testhost::isolation {

// What a child says of its run, in the channel.
enum Outcome : uint32_t {
  kRunning = 0,
  kFaulted = 1,   // a member faulted: `fault` holds it, and the child ended
  kReported = 2,  // the report (or the child's own error) is written: `status` is the exit status
};

// The memory the supervisor and its child share: plain bytes, written by one
// side while the other waits or only reads.
struct Channel {
  uint32_t magic;
  volatile uint32_t steps;     // phases and calls begun by the child, for the time limit
  volatile uint32_t inModule;  // module code is running: the time limit applies
  volatile uint32_t last;      // the last run: a fault there ends it with a report
  volatile uint32_t outcome;   // an Outcome
  volatile int32_t status;     // with kReported
  char where[2048];            // the phase or call under way (EncodeWhere)
  char fault[4096];            // with kFaulted (EncodeFault)
  char findings[120 * 1024];   // every finding so far, one per line, for the next child
};
inline constexpr uint32_t kMagic = 0x45584552;

// How one child's run ended, as its system tells it; `how` holds what the
// channel cannot: the status or signal, or that the time limit ended it.
enum class Started : uint8_t {
  InChild,   // this is the child (a fork): the run goes on here
  Failed,    // no child could be started
  Ended,     // the child ended
};
struct ChildEnd {
  Started started = Started::Failed;
  FaultReport how;
};

// Maps the channel; nil when it cannot be. Windows children attach to the
// supervisor's instead (Attach).
Channel* MapChannel();
#ifdef _WIN32
// A Windows child's: the supervisor's channel, from the handle it was started with.
Channel* AttachChannel(const std::string& handle);
#endif

// Starts one child on `c` and waits until it ends, ending it (and all it
// started) after `limit` seconds in one phase or call of module code.
ChildEnd RunOneChild(Channel* c, double limit);

// The child's side: what the supervisor left in the channel.
void Attach(Channel* c);

// How a status or a signal that the child ended with reads in a finding.
FaultReport EndedWithStatus(int status);
FaultReport EndedBySignal(const char* name, bool fault);
FaultReport TimedOut(double limit);

using Clock = std::chrono::steady_clock;

// Waits for the child: its end, or nothing when module code ran past the
// limit in one phase or call (the child is then ended by `kill`).
template <class Poll, class Kill>
auto Watch(Channel* c, double limit, Poll poll, Kill kill) -> decltype(poll()) {
  uint32_t steps = c->steps;
  Clock::time_point since = Clock::now();
  for (;;) {
    if (auto ended = poll()) return ended;
    if (c->steps != steps) {
      steps = c->steps;
      since = Clock::now();
    } else if (c->inModule &&
               std::chrono::duration<double>(Clock::now() - since).count() > limit) {
      kill();
      return {};
    }
  }
}

}  // namespace testhost::isolation
