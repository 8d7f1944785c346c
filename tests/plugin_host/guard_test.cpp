// The fault guard in the process itself: a read through nil, an integer
// division by zero, abort(), trap instructions and a stack overflow come back
// as findings, a function that returns comes back as nothing, and the guard
// can be used again after each.
#include "invoke/guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "handled_probe.h"

namespace testhost {
namespace {

[[gnu::noinline]] intptr_t ReadAt(uintptr_t address) {  // one load of a host word
  return *reinterpret_cast<const volatile intptr_t*>(address);
}

// Divides for real: the sanitizers must not report it before the processor does.
[[gnu::noinline, maybe_unused]] __attribute__((no_sanitize("undefined"))) int64_t Divide(int64_t a, int64_t b) {
  volatile int64_t x = a, y = b;
  return x / y;
}

#ifdef _WIN32
constexpr const char* kAccess = "EXCEPTION_ACCESS_VIOLATION";
[[maybe_unused]] constexpr const char* kDivide = "EXCEPTION_INT_DIVIDE_BY_ZERO";
#else
constexpr const char* kAccess = "SIGSEGV";
[[maybe_unused]] constexpr const char* kDivide = "SIGFPE";
#endif

TEST(Guard, AReturningFunctionIsNoFault) {
  int ran = 0;
  EXPECT_FALSE(RunGuarded([&] { ++ran; }).has_value());
  EXPECT_EQ(ran, 1);
}

TEST(Guard, FaultsComeBackAsFindingsAgainAndAgain) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    volatile int64_t sink = 0;
    std::optional<CaughtFault> f = RunGuarded([&] { sink = ReadAt(0x30); });
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->name, kAccess);
    EXPECT_EQ(f->description, "invalid memory access");
    EXPECT_EQ(f->address, std::optional<uint64_t>(0x30));
    EXPECT_NE(f->instruction, 0u);

#if !defined(__arm__) && !defined(__aarch64__)
    // (An integer division by zero answers 0 on ARM, without a trap.)
    f = RunGuarded([&] { sink = Divide(1, 0); });
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->name, kDivide);
    EXPECT_FALSE(f->address.has_value());
#endif

    f = RunGuarded([] { std::abort(); });
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->name, "SIGABRT");
    EXPECT_EQ(f->description, "the module aborted");
  }
  EXPECT_FALSE(RunGuarded([] {}).has_value()) << "the guard works after faults";
}

// A trap instruction: __builtin_trap is an undefined instruction on x86 and
// 32-bit ARM, a breakpoint on arm64; a breakpoint as such on x86.
TEST(Guard, TrapInstructionsAreFaults) {
#if defined(_WIN32) && defined(__aarch64__)
  const char* trap = "EXCEPTION_BREAKPOINT";
  const char* breakpoint = "EXCEPTION_BREAKPOINT";
#elif defined(_WIN32)
  const char* trap = "EXCEPTION_ILLEGAL_INSTRUCTION";
  const char* breakpoint = "EXCEPTION_BREAKPOINT";
#elif defined(__aarch64__)
  const char* trap = "SIGTRAP";
  const char* breakpoint = "SIGTRAP";
#else
  const char* trap = "SIGILL";
  const char* breakpoint = "SIGTRAP";
#endif
  std::optional<CaughtFault> f = RunGuarded([] { __builtin_trap(); });
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name, trap);
  EXPECT_NE(f->instruction, 0u);
#if defined(__i386__) || defined(__x86_64__)
  f = RunGuarded([] { asm volatile("int3"); });
#elif defined(__aarch64__)
  f = RunGuarded([] { asm volatile("brk #0"); });
#else
  f = RunGuarded([] { std::raise(SIGTRAP); });
#endif
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name, breakpoint);
  EXPECT_FALSE(RunGuarded([] {}).has_value());
}

volatile int g_bottom = -1;  // never reached, unknown to the compiler

// Each frame holds a page that the compiler must keep.
[[gnu::noinline]] int Recurse(int depth) {
  if (depth == g_bottom) return 0;
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  return depth + Recurse(depth + 1) + page[0];
}

// A stack overflow is caught on the guard's own stack. Once per process: on
// Windows the thread's guard page is spent by it.
TEST(Guard, StackOverflowIsAFault) {
  volatile int sink = 0;
  std::optional<CaughtFault> f = RunGuarded([&] { sink = Recurse(0); });
  ASSERT_TRUE(f.has_value());
#ifdef _WIN32
  EXPECT_EQ(f->name, "EXCEPTION_STACK_OVERFLOW");
#else
  EXPECT_EQ(f->name, "SIGSEGV");
#endif
}

// An address far from nil differs from run to run, so it is not reported.
TEST(Guard, OnlyAddressesNearNilAreReported) {
  volatile int64_t sink = 0;
  const auto far = static_cast<uintptr_t>(sizeof(void*) == 8 ? 0x7ffffffff000ull : 0xfffff000ull);
  std::optional<CaughtFault> f = RunGuarded([&] { sink = ReadAt(far); });
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name, kAccess);
  EXPECT_FALSE(f->address.has_value());
}

#ifdef _WIN32
// An exception that a frame below the guard handles is no fault: the guard
// sees only what every frame below it declined. The hardware faults among
// them are still recorded as raised; the guard takes an unhandled one after.
TEST(Guard, ExceptionsAFrameBelowHandlesAreNoFault) {
  struct Row {
    const char* what;
    std::function<intptr_t()> raise;  // 1 when the frame below handled it
    const char* seen;                 // the fault recorded as raised, if any
  };
  const Row rows[] = {
      {"a C++ exception caught",
       [] {
         try {
           throw std::runtime_error("caught below the guard");
         } catch (const std::runtime_error&) {
           return intptr_t{1};
         }
       },
       nullptr},
      {"a read through nil that its frame skips",
       [] { return fixture_Probe(0, reinterpret_cast<const void*>(uintptr_t{0x30})); }, kAccess},
      {"an undefined instruction that its frame skips", [] { return fixture_Probe(1, nullptr); },
       "EXCEPTION_ILLEGAL_INSTRUCTION"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    intptr_t handled = 0;
    EXPECT_FALSE(RunGuarded([&] { handled = row.raise(); }).has_value());
    EXPECT_EQ(handled, 1);
    std::optional<SeenFault> seen = FirstSeen();
    ASSERT_EQ(seen.has_value(), row.seen != nullptr);
    if (seen) {
      EXPECT_EQ(seen->fault.name, row.seen);
    }
    volatile int64_t sink = 0;
    std::optional<CaughtFault> f = RunGuarded([&] { sink = ReadAt(0x30); });
    ASSERT_TRUE(f.has_value()) << "a fault no frame handles, after it";
    EXPECT_EQ(f->name, kAccess);
    EXPECT_EQ(f->address, std::optional<uint64_t>(0x30));
  }
}
#endif

}  // namespace
}  // namespace testhost
