// Starting other programs (the plugin-host of another target, under Wine or
// qemu-user where it needs them) and collecting what they print, within
// bounds: so many at once, so long each, so much output each, and nothing
// they start left behind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
struct _STARTUPINFOW;
struct _PROCESS_INFORMATION;
#endif

namespace testhost {

struct ProcessResult {
  bool started = false;
  std::string error;      // why it did not start
  int exitCode = -1;      // -1 when it ended by a signal
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // ended after its time
  bool outputCapped = false;  // ended when its output passed the cap
  std::string out, err;
};

struct RunLimits {
  double seconds = 900;  // each command, from its start
  size_t jobs = 0;       // commands running at once; 0: one per processor
  size_t outputBytes = size_t{16} << 20;  // of standard output and of standard error, each
};

// The number of commands RunAll runs at once for `jobs`.
size_t JobsFor(size_t jobs);

// Runs every command (argv[0] looked up on PATH when it has no directory),
// at most `limits.jobs` at a time, each with its standard input empty and its
// standard output and error collected, and waits for them all. Each command
// runs in a process group of its own, which is ended whole when the command
// ends, passes its time or its output cap, so that nothing it started
// outlives it; natively it also ends when this process does.
std::vector<ProcessResult> RunAll(const std::vector<std::vector<std::string>>& commands,
                                  const RunLimits& limits = {});

// The program file of this process.
std::string SelfPath();
// `name` looked up on PATH (with ".exe" on Windows), or nothing.
std::optional<std::string> FindOnPath(const std::string& name);

// fork(): the child's id in the parent, 0 in the child, -1 when it fails (and
// on Windows, which has no fork). In a process of one thread, on Linux, the
// clone system call itself, without the C library's handling of a fork,
// which such a process does not need and which spins for ever in the child
// when the C library runs with a dynamic loader of another build (a
// target's libraries mixed under qemu-user).
long ForkProcess();

#ifdef _WIN32
// CreateProcessW of `line` (`program` may be null), handles inherited, with
// `flags`; tried again a few times when it fails with ERROR_INTERNAL_ERROR,
// which Wine answers now and then on a loaded machine (the new process ended
// as it started) and a next start does not. False with the system's last
// error when it cannot start.
bool StartWindowsProcess(const wchar_t* program, const std::wstring& line, unsigned long flags,
                         _STARTUPINFOW* startup, _PROCESS_INFORMATION* started);
#endif

}  // namespace testhost
