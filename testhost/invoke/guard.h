// Runs the phases in which module code executes (loading, start-up, reading
// its records, calling its members) so that a hardware fault there becomes a
// finding instead of ending plugin-host.
//
// The fault is caught in-process, so that everything read before it is still
// in memory and is printed by the same code as any report: natively by
// signal handlers on an alternate stack that siglongjmp back to the guard
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). On Windows a module may handle
// exceptions itself (SEH, C++ catch), and the system lets it: a fault is an
// exception that no frame of the module handles. A frame handler of the
// guard's own, the frame just above the module's, sees exactly those; it
// resumes on a stack of its own and jumps back to the guard. A first-chance
// vectored handler only records what was raised (FirstSeen). After a fault
// the module's state and whatever its frames held are abandoned: the caller
// must not call into the module again, unload it or run its destructors,
// only write the report and end the process (EndAfterFault).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace testhost {

struct CaughtFault {
  std::string name;         // "SIGSEGV", "EXCEPTION_ACCESS_VIOLATION", ...
  std::string description;  // "invalid memory access", ...
  // The data address of an access fault near nil (below 0x10000): other
  // addresses differ from run to run.
  std::optional<uint64_t> address;
  uint64_t instruction = 0;         // where it happened, 0 when unknown
};

// How a phase tells a fault from an exception the module handles. Natively
// every signal the guard takes is a fault, whatever the phase.
enum class Catch {
  // Calls into the module (start-up, members, record reads): what no frame
  // of the module handles.
  Unhandled,
  // The system loader running the module's entry point: on Windows the
  // loader handles what that raises and fails the load, so nothing is taken
  // here; FirstSeen tells what was raised.
  Loader,
  // The module's detach, which the Windows loader also runs under a handler
  // of its own without saying whether it used it: every fault raised is one.
  FirstChance,
};

// Runs `fn`; nothing when it returned, the fault when it faulted. Not re-entrant.
std::optional<CaughtFault> RunGuarded(const std::function<void()>& fn,
                                      Catch how = Catch::Unhandled);

// The first fault raised during the last RunGuarded, handled or not, and the
// file of the image whose code raised it (empty when none). Windows only:
// natively nothing is raised that is not taken.
struct SeenFault {
  CaughtFault fault;
  std::string image;
};
std::optional<SeenFault> FirstSeen();

// Ends the process with `code` without running static destructors or
// unloading anything; standard output and error are flushed first.
[[noreturn]] void EndAfterFault(int code);

// Makes the calling process the run's own. From then on a process of
// another id that comes back into plugin-host's code (one that module code
// forked) ends at once and silently, at the end of a guarded phase or where
// EndIfForked is called, so that nothing of the run is done twice.
void MarkRunProcess();
void EndIfForked();

}  // namespace testhost
