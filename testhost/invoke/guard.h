// Runs the phases in which module code executes (loading, start-up, reading
// its records, calling its members) so that a hardware fault there becomes a
// finding instead of ending plugin-host.
//
// The fault is caught in-process, so that everything read before it is still
// in memory and is printed by the same code as any report: natively by
// signal handlers on an alternate stack that siglongjmp back to the guard
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT); on Windows by a vectored
// exception handler, which the system calls before any debugger, that
// resumes on a stack of its own and jumps back to the guard. After a fault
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

// Runs `fn`; nothing when it returned, the fault when it faulted. Not re-entrant.
std::optional<CaughtFault> RunGuarded(const std::function<void()>& fn);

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
