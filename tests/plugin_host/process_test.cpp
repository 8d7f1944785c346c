// Running other programs within bounds: exit codes and signals read right,
// output capped, the time limit kept, and nothing a program starts left
// running after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/process.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <fstream>
#endif

namespace {

#ifndef _WIN32
std::vector<std::string> Sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(RunAll, TellsHowEachCommandEnded) {
  const std::vector<testhost::ProcessResult> r = testhost::RunAll(
      {Sh("echo out; echo err >&2; exit 3"), Sh("kill -TERM $$"), {"/no/such/program"},
       Sh("exit 86"), Sh("read x; echo \"[$x]\"")});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_TRUE(r[0].started);
  EXPECT_EQ(r[0].exitCode, 3);
  EXPECT_EQ(r[0].out, "out\n");
  EXPECT_EQ(r[0].err, "err\n");
  EXPECT_EQ(r[1].exitCode, -1);
  EXPECT_EQ(r[1].signal, SIGTERM);
  EXPECT_FALSE(r[2].started);
  EXPECT_NE(r[2].error.find("/no/such/program"), std::string::npos) << r[2].error;
  EXPECT_EQ(r[3].exitCode, 86);
  EXPECT_EQ(r[3].signal, 0);
  EXPECT_EQ(r[4].out, "[]\n") << "standard input is empty";
}

TEST(RunAll, CapsOutputAndEndsTheFlood) {
  testhost::RunLimits limits;
  limits.outputBytes = 1000;
  const auto r = testhost::RunAll({Sh("yes flood"), Sh("printf 'abc'")}, limits);
  EXPECT_TRUE(r[0].outputCapped);
  EXPECT_EQ(r[0].out.size(), 1000u);
  EXPECT_EQ(r[0].out.substr(0, 12), "flood\nflood\n");
  EXPECT_FALSE(r[1].outputCapped);
  EXPECT_EQ(r[1].out, "abc");
}

TEST(RunAll, EndsWhatPassesItsTime) {
  testhost::RunLimits limits;
  limits.seconds = 0.3;
  const auto r = testhost::RunAll({Sh("sleep 30"), Sh("exit 0")}, limits);
  EXPECT_TRUE(r[0].timedOut);
  EXPECT_EQ(r[0].signal, SIGKILL);
  EXPECT_FALSE(r[1].timedOut);
  EXPECT_EQ(r[1].exitCode, 0);
}

// A program that leaves a process behind holding its output open: the run
// still ends when the program does, and the process is ended with it.
TEST(RunAll, LeavesNothingRunning) {
  const std::string pidFile = ::testing::TempDir() + "run_all_left_" + std::to_string(getpid());
  const auto r = testhost::RunAll({Sh("sleep 60 & echo $! > '" + pidFile + "'; echo started")});
  EXPECT_EQ(r[0].exitCode, 0);
  EXPECT_EQ(r[0].out, "started\n");
  std::ifstream in(pidFile);
  pid_t left = 0;
  ASSERT_TRUE(in >> left) << "the program wrote its child's pid";
  std::remove(pidFile.c_str());
  // Ended within a moment: gone, or a zombie its new parent has not reaped yet.
  auto ended = [&] {
    if (kill(left, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(left) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state == "Z";
  };
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ended();
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "process " << left << " still runs";
}

TEST(RunAll, RunsEveryCommandWhateverTheNumberAtOnce) {
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 12; ++i) commands.push_back(Sh("echo " + std::to_string(i)));
  for (size_t jobs : {size_t{1}, size_t{3}, size_t{0}}) {
    testhost::RunLimits limits;
    limits.jobs = jobs;
    const auto r = testhost::RunAll(commands, limits);
    ASSERT_EQ(r.size(), commands.size());
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].out, std::to_string(i) + "\n") << jobs;
  }
  EXPECT_EQ(testhost::JobsFor(5), 5u);
  EXPECT_GE(testhost::JobsFor(0), 1u);
}
#endif

}  // namespace
