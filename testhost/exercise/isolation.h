// Runs --exercise so that it goes on after a member faults or hangs.
//
// The run is made in a child process that the plugin-host process
// supervises. The child does all the work (loads the module, runs its
// start-up, reads its records, calls its members) and, before each member
// call, writes what it is about to call into memory it shares with the
// supervisor. When a member faults, the child's fault guard writes the fault
// there too and the child ends at once, without a report. The supervisor
// then records the finding, adds the member to the members not to call, and
// starts a fresh child, until one child runs to its end: that child writes
// the report, with every earlier finding in it, and its exit status is
// plugin-host's. A member that does not return within the time limit is a
// finding too: the supervisor ends that child and starts the next.
//
// Why a process per run rather than jumping out of the fault handler and
// calling the next member in the same process: after a fault the module's
// state is unknown (a lock it held, a half-written table, its heap, the
// host's own structures if the fault was inside a service it called, a
// stack whose guard page is spent on Windows, an SEH chain that points into
// abandoned frames on 32-bit Windows), so whatever is called next in that
// process may hang or report what the damage did rather than what the
// member does. And a member that never returns can only be stopped safely
// by ending its process: nothing can be unwound out of code that is running.
// A fresh process has none of that. The cost is one more start-up per
// finding, not per member. Natively and under qemu-user the child is a fork
// of the supervisor (qemu emulates fork; it cannot start another foreign
// executable without binfmt_misc). On Windows, which has no fork, the child
// is plugin-host itself started again with the same arguments and the
// shared memory's handle, under Wine as on Windows.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"

namespace testhost {

// What the child of a supervised run needs: the findings of earlier children
// and the members not to call.
struct ChildRun {
  std::vector<FaultReport> findings;  // in the order they were found
  std::set<std::pair<std::string, std::string>> skip;  // (class, member)
};

// The exit status with which a child tells the supervisor that a member
// faulted (the fault is in the shared memory).
inline constexpr int kMemberFaultedExit = 86;

// Starts supervising: in the supervisor, runs children until one completes
// and answers its exit status. In a child (natively, the fork) answers
// nothing, and the caller goes on with the run. `channelArg` is the value
// of a "--channel" option, which only a Windows child is started with:
// then this attaches to the supervisor's memory and answers nothing.
// `limitSeconds` bounds each member call.
std::optional<int> Supervise(const std::string& channelArg, double limitSeconds);

// In a child: what the supervisor handed over; in any other process, nothing.
const ChildRun* CurrentChild();

// In a child: whether this is the last run the supervisor makes (the fault
// could not be left out: a member found already, or none at all). A fault
// there ends the run with a report, as without supervision.
bool LastRun();

// In a child: the call about to be made.
void ChildBegins(const Where& where);

// In a child: writes the fault of a member call for the supervisor, then
// ends the process with kMemberFaultedExit. Does not return.
[[noreturn]] void ChildFaulted(const FaultReport& fault);

}  // namespace testhost
