// Starting other programs (the plugin-host of another target, under Wine or
// qemu-user where it needs them) and collecting what they print.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testhost {

struct ProcessResult {
  bool started = false;
  std::string error;   // why it did not start
  int exitCode = -1;   // -1 when it ended by a signal
  bool timedOut = false;  // ended by RunAll after its time
  std::string out, err;
};

// Runs every command (argv[0] looked up on PATH when it has no directory) at
// once, each with its standard output and error in temporary files, and
// waits for them all: those still running after `seconds` are ended.
std::vector<ProcessResult> RunAll(const std::vector<std::vector<std::string>>& commands,
                                  double seconds = 900);

// The program file of this process.
std::string SelfPath();
// `name` looked up on PATH (with ".exe" on Windows), or nothing.
std::optional<std::string> FindOnPath(const std::string& name);

}  // namespace testhost
