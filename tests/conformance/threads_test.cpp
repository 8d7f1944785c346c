// Failures on two threads at once: while one thread reports a native
// exception as a host exception, a failure on another thread is reported
// too. The report guard that keeps a failing report from recursing belongs
// to the thread that reports.
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace conformance {
namespace {

using fakehost::Host;
using testhost::IntArg;

// The host's services as the look-up below hands them out: the first
// REALBuildStringWithEncoding of each thread throws std::bad_alloc, the
// first PluginNewInstance runs `g_other` on a new thread and waits for it,
// and every raise is recorded with its thread.
thread_local int t_builds = 0;
std::function<void()> g_other;
std::mutex g_mutex;
std::vector<std::pair<std::thread::id, std::string>> g_raised;

template <class Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(Host::Lookup(name));
}

void* Build(const void* data, int32_t length, uint32_t encoding) {
  if (t_builds++ == 0) throw std::bad_alloc();
  return Real<void* (*)(const void*, int32_t, uint32_t)>("REALBuildStringWithEncoding")(
      data, length, encoding);
}

void* NewInstance(const char* className) {
  if (auto run = std::exchange(g_other, nullptr)) std::thread(run).join();
  return Real<void* (*)(const char*)>("PluginNewInstance")(className);
}

void Raise(void* exception) {
  Host* host = Host::current();
  std::string cls = host->isObject(exception) ? host->object(exception).className : "?";
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_raised.emplace_back(std::this_thread::get_id(), cls);
  }
  Real<void (*)(void*)>("RuntimeRaiseException")(exception);
}

void* Lookup(const char* name) {
  const std::string n = name;
  if (n == "REALBuildStringWithEncoding") return reinterpret_cast<void*>(&Build);
  if (n == "PluginNewInstance") return reinterpret_cast<void*>(&NewInstance);
  if (n == "RuntimeRaiseException") return reinterpret_cast<void*>(&Raise);
  return Host::Lookup(name);
}

std::vector<std::string> RaisedOn(std::thread::id thread) {
  std::vector<std::string> out;
  for (const auto& [t, cls] : g_raised)
    if (t == thread) out.push_back(cls);
  return out;
}

TEST(FailureReports, EachThreadReportsItsOwnWhileAnotherReports) {
  if (!kHostExceptionsReachTheModule) GTEST_SKIP() << kNoHostExceptions;  // the builds throw
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(kCurrentHost, &Lookup));
  Host& host = s.host();
  const uint64_t guard = s.method("NSFontManagerQVX", "Constructor").function;
  void* mine = host.createObject("NSFontManagerQVX");
  void* theirs = host.createObject("NSFontManagerQVX");
  Word(mine, 0) = 0x5EED;  // both already hold a native handle: "Constructor" raises
  Word(theirs, 0) = 0x5EED;
  g_raised.clear();
  t_builds = 0;

  std::thread::id other;
  g_other = [&] {
    other = std::this_thread::get_id();
    ArgList args(host);
    args.object(theirs);
    Call(guard, args, testhost::ResultClass::None);
  };
  ArgList args(host);
  args.object(mine);
  Call(guard, args, testhost::ResultClass::None);

  EXPECT_EQ(g_other, nullptr) << "the report on this thread created no exception object";
  const std::vector<std::string> here = RaisedOn(std::this_thread::get_id());
  const std::vector<std::string> there = RaisedOn(other);
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here.front(), "OutOfMemoryException") << "the bad_alloc in this thread's build";
  EXPECT_EQ(there, here) << "the other thread's failure, in this thread's report, went unreported";

  host.takePending();
  host.releaseObject(mine);
  host.releaseObject(theirs);
  std::string report;
  EXPECT_TRUE(host.balanced(&report)) << report;
}

}  // namespace
}  // namespace conformance
