// Runs a module so that every way its run can end is a verdict.
//
// The run is made in a child process that the plugin-host process
// supervises, in every mode. The child does all the work (loads the module,
// runs its start-up, reads its records, calls its members, unloads it) and,
// before each phase and each member call, writes what it is about to do into
// memory it shares with the supervisor. When a member faults, the child's
// fault guard writes the fault there too and the child ends at once, without
// a report. When the child has written its report (or its own error), it
// says so there, with its exit status, which becomes plugin-host's.
//
// Any other ending is the supervisor's to tell: the module ended the process
// itself (an exit of any status, 0 included, or a signal that no guard
// catches), or a phase did not return within the time limit (the supervisor
// then ends the child's process group). In a member, or while the module
// was unloaded, the supervisor records the finding and starts a fresh child
// that goes on without that member (or without unloading), until one child
// runs to its end: that child writes the report, with every earlier finding
// in it. While loading, at start-up or while the records are read there is
// nothing to go on without: the supervisor writes the report itself, with
// what it knows of the run (the phase, and how it ended).
//
// Why a process per run rather than jumping out of the fault handler and
// calling the next member in the same process: after a fault the module's
// state is unknown (a lock it held, a half-written table, its heap, the
// host's own structures if the fault was inside a service it called, a
// stack whose guard page is spent on Windows, an SEH chain that points into
// abandoned frames on 32-bit Windows), so whatever is called next in that
// process may hang or report what the damage did rather than what the
// member does. And a member that never returns, or a process that the
// module ends, can only be survived from outside it. A fresh process has
// none of that. The cost is one more start-up per finding, not per member.
//
// Nothing of a run outlives plugin-host. Natively and under qemu-user the
// child is a fork of the supervisor (qemu emulates fork; it cannot start
// another foreign executable without binfmt_misc), in a process group of its
// own that is ended whole when it ends, with a parent-death signal, so that
// a supervisor that is killed takes its child along; a process that module
// code forks gets the same signal, and ends silently as soon as it comes
// back into plugin-host's code, so that a report is never written twice. On
// Windows, which has no fork, the child is plugin-host itself started again
// with the same arguments and the shared memory's handle, under Wine as on
// Windows, in a job object that ends with the supervisor.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"

namespace testhost {

// What the child of a supervised run needs: the findings of earlier children
// and what not to do again.
struct ChildRun {
  std::vector<FaultReport> findings;  // in the order found: members', then the unload's
  std::set<std::pair<std::string, std::string>> skip;  // (class, member)
  bool skipUnload = false;  // unloading ended an earlier run: leave the module loaded
};

// What supervision came to, in the supervisor: the exit status of the child
// that wrote the report (or its own error), or the ending of a run that
// wrote none, which the supervisor reports, after what earlier runs found.
struct Supervised {
  std::optional<int> status;
  std::optional<FaultReport> ending;
  std::vector<FaultReport> earlier;
};

// Starts supervising: in the supervisor, runs children until one completes
// or a run cannot be gone on with, and answers what came of it. In a child
// (natively, the fork) answers nothing, and the caller goes on with the run;
// so does it when no child can be started. `channelArg` is the value of a
// "--channel" option, which only a Windows child is started with: then this
// attaches to the supervisor's memory and answers nothing. `limitSeconds`
// bounds each phase and each member call.
std::optional<Supervised> Supervise(const std::string& channelArg, double limitSeconds);

// In a child: what the supervisor handed over; in any other process, nothing.
const ChildRun* CurrentChild();

// In a child: whether this is the last run the supervisor makes (the fault
// could not be left out: a member found already, or none at all). A fault
// there ends the run with a report, as without supervision.
bool LastRun();

// In a child: the phase, or the member call, about to run module code; the
// time limit runs from here. A Where of no phase says that module code has
// returned, as does ChildReturned.
void ChildBegins(const Where& where);
void ChildReturned();

// In a child: writes the fault of a member call for the supervisor, then
// ends the process. Does not return.
[[noreturn]] void ChildFaulted(const FaultReport& fault);

// In a child: its report (or its own error) is written, with exit status
// `status`; tells the supervisor so and ends the process. Elsewhere does
// nothing.
void ChildEnds(int status);

}  // namespace testhost
