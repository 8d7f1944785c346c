// The run's own folder: private, fresh, and gone however the run ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "base/scratch.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// Looks every 10 ms and once more after the last wait: 5000 gives 500 tries and a final look. The
// wait is needed because a folder may be removed a little after the process that made it has
// ended.
bool GoneWithin(const fs::path& p, int ms) {
  std::error_code ec;
  for (int i = 0; i < ms / 10; ++i) {
    if (!fs::exists(p, ec)) return true;
    usleep(10000);
  }
  return !fs::exists(p, ec);
}

// In a child process (a fork): makes a watched run folder under the
// temporary directory and a file in it, tells its path, then ends as `end`
// says.
fs::path RunChild(void (*end)()) {
  // The pipe brings the folder's path back, as the child's memory is not shared. An empty path
  // means the child made no folder, so callers check for that first.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string error;
    std::error_code ec;
    const std::optional<fs::path> p = testhost::MakeRunFolder(fs::temp_directory_path(ec), true, &error);
    if (p) {
      // Gives the removal a folder that is not empty.
      testhost::WriteNewFile(*p / "module.so", "bytes", &error);
      const std::string s = testhost::NameOf(*p);
      (void)!write(fds[1], s.data(), s.size());
    }
    close(fds[1]);
    end();
    // Reached only when end returns. _exit skips the exit handlers and static destructors the
    // child copied from the test program.
    _exit(0);
  }
  // While the parent held its own write end open, the read loop below would never see the end of
  // the pipe.
  close(fds[1]);
  std::string path;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) path.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return path;
}

TEST(ScratchFolder, IsPrivateAndNew) {
  std::string error;
  const fs::path& p = testhost::ScratchFolder(&error);
  ASSERT_FALSE(p.empty()) << error;
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Compares addresses: a second call must return the same object, not an equal path.
  EXPECT_EQ(&testhost::ScratchFolder(&error), &p) << "one folder per run";
  std::string why;
  EXPECT_TRUE(testhost::WriteNewFile(p / "a", "x", &why)) << why;
  EXPECT_FALSE(testhost::WriteNewFile(p / "a", "y", &why)) << "an existing file is not replaced";
  // The target does not exist, so following the link would find nothing in the way and create a
  // file there. The link itself has to count as existing.
  fs::create_symlink("/nonexistent-target", p / "link");
  EXPECT_FALSE(testhost::WriteNewFile(p / "link", "y", &why)) << "a link is not followed";
}

TEST(ScratchFolder, IsGoneHoweverTheRunEnds) {
  struct Ending {
    const char* what;
    void (*end)();
  } endings[] = {
      {"return", [] {}},
      {"_exit", [] { _exit(3); }},
      {"SIGKILL", [] { raise(SIGKILL); }},
      {"SIGTERM", [] { raise(SIGTERM); }},
      {"abort", [] { std::abort(); }},
  };
  for (const Ending& e : endings) {
    const fs::path p = RunChild(e.end);
    // An empty path does not exist, so GoneWithin would pass without testing anything.
    ASSERT_FALSE(p.empty()) << e.what;
    EXPECT_TRUE(GoneWithin(p, 5000)) << e.what << ": " << p;
  }
}

TEST(ScratchFolder, TheNextRunSweepsWhatAKilledRunLeft) {
  // A folder named as a run's whose process is gone.
  std::error_code ec;
  const fs::path left = fs::temp_directory_path(ec) / "plugin-host-999999999-left";
  fs::create_directories(left / "sub", ec);
  const fs::path p = RunChild([] {});
  // No waiting here: the sweep must be done by the time the child has ended.
  EXPECT_FALSE(fs::exists(left, ec)) << left;
  EXPECT_TRUE(GoneWithin(p, 5000)) << p;
}
#endif

TEST(RemoveTree, RemovesAllAFolderHoldsAndNothingALinkPointsTo) {
  std::string error;
  std::error_code ec;
  const fs::path base = testhost::ScratchFolder(&error);
  ASSERT_FALSE(base.empty()) << error;
  const fs::path tree = base / "tree";
  fs::create_directories(tree / "a" / "b" / "c", ec);
  fs::create_directories(tree / "empty", ec);
  for (const fs::path& f : {tree / "top.dll", tree / "a" / "x", tree / "a" / "b" / "c" / "deep"})
    ASSERT_TRUE(testhost::WriteNewFile(f, "bytes", &error)) << error;
  // Lies beside the tree, reachable from it only through the link made below.
  const fs::path kept = base / "kept";
  fs::create_directories(kept, ec);
  ASSERT_TRUE(testhost::WriteNewFile(kept / "file", "bytes", &error)) << error;
#ifndef _WIN32
  fs::create_directory_symlink(kept, tree / "a" / "to-kept");
  fs::create_symlink("/nonexistent-target", tree / "dangling");
#endif
  EXPECT_TRUE(testhost::RemoveTree(tree));
  // symlink_status does not follow links, so a link left at this path would be noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree, ec))) << tree;
  EXPECT_TRUE(fs::exists(kept / "file", ec)) << "a link's target is not removed";
  EXPECT_TRUE(testhost::RemoveTree(tree)) << "what is not there is removed already";
  ASSERT_TRUE(testhost::WriteNewFile(base / "one", "bytes", &error)) << error;
  EXPECT_TRUE(testhost::RemoveTree(base / "one")) << "a file on its own";
  EXPECT_FALSE(fs::exists(base / "one", ec));
}

}  // namespace
