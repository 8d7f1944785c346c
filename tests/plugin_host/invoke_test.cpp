// The invoker against local callees of varied C forms, in both calling
// conventions (the compiler's ms_abi/sysv_abi attributes make each available
// in either build, so the Windows build under Wine checks its native one too).
#include "invoke.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

// What a callee received, each argument as its own type reads it.
struct Recorder {
  uint64_t seen[20] = {};
  int count = 0;
  void note(int64_t v) { seen[count++] = static_cast<uint64_t>(v); }
  void note(uint32_t v) { seen[count++] = v; }
  void note(bool v) { seen[count++] = v ? 1 : 0; }
  void note(double v) { seen[count++] = std::bit_cast<uint64_t>(v); }
  void note(float v) { seen[count++] = std::bit_cast<uint32_t>(v); }
};

namespace ms {
#define CALLEE_ABI __attribute__((ms_abi))
#include "callees.inc"
#undef CALLEE_ABI
}  // namespace ms
namespace sysv {
#define CALLEE_ABI __attribute__((sysv_abi))
#include "callees.inc"
#undef CALLEE_ABI
}  // namespace sysv

namespace testhost {
namespace {

using u64 = uint64_t;

template <class F>
const void* Addr(F* f) { return reinterpret_cast<const void*>(f); }
#define BOTH(f) {Addr(&ms::f), Addr(&sysv::f)}

struct Case {
  const char* name;
  const void* fn[2];  // Microsoft x64, System V
  std::vector<Arg> args;
  ResultClass result;
  u64 resultMask;     // the bits of the result register that the type covers
  u64 expected;
  std::vector<u64> seen;  // what the callee must have read, in order
};

u64 D(double d) { return std::bit_cast<u64>(d); }

std::vector<u64> TenHalves() {
  std::vector<u64> v;
  for (int i = 0; i < 10; ++i) v.push_back(D(i + 0.5));
  v.push_back(42);
  return v;
}

std::vector<Arg> TenHalfArgs() {
  std::vector<Arg> v;
  for (int i = 0; i < 10; ++i) v.push_back(DoubleArg(i + 0.5));
  v.push_back(IntArg(42));
  return v;
}

std::vector<u64> SixteenWords() {
  std::vector<u64> v;
  for (u64 k = 1; k <= 16; ++k) v.push_back(k * 0x0001000000000001ull);
  return v;
}

std::vector<Arg> Args(const std::vector<u64>& words) {
  std::vector<Arg> v;
  for (u64 w : words) v.push_back(IntArg(w));
  return v;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> kCases = {
      {"mixed classes, Single and Double on the stack", BOTH(Mixed),
       {IntArg(u64(-5)), SingleArg(2.5f), DoubleArg(1.5), IntArg(0xFFFFFFFF),
        IntArg(kGarbageTrue), SingleArg(9.5f), IntArg(0x7FFFFFFFFFFFFFFF), DoubleArg(-3.25)},
       ResultClass::Integer, ~0ull, 0x0123456789ABCDEF,
       {0xFFFFFFFFFFFFFFFB, 0x40200000, 0x3FF8000000000000, 0xFFFFFFFF, 1, 0x41180000,
        0x7FFFFFFFFFFFFFFF, 0xC00A000000000000}},
      {"ten Doubles and an Integer", BOTH(TenDoubles), TenHalfArgs(), ResultClass::Floating,
       ~0ull, 0x4022000000000000 /* 9.0 */, TenHalves()},
      {"sixteen Integers", BOTH(Sixteen), Args(SixteenWords()), ResultClass::Integer, ~0ull,
       0xFFFFFFFFFFFFFFFF, SixteenWords()},
      {"Single in the fifth position", BOTH(FloatFifth),
       {IntArg(1), IntArg(2), IntArg(3), IntArg(4), SingleArg(2.5f)}, ResultClass::None, ~0ull,
       0, {1, 2, 3, 4, 0x40200000}},
      {"Single result", BOTH(HalfPlus), {SingleArg(5.0f), IntArg(3)}, ResultClass::Floating,
       0xFFFFFFFF, 0x40B00000 /* 5.5f */, {0x40A00000, 3}},
      {"Double result", BOTH(Scaled), {IntArg(u64(-4)), DoubleArg(1.5)}, ResultClass::Floating,
       ~0ull, 0xC018000000000000 /* -6.0 */, {0xFFFFFFFFFFFFFFFC, 0x3FF8000000000000}},
      {"UInt32 result", BOTH(AllOnes32), {}, ResultClass::Integer, 0xFFFFFFFF, 0xFFFFFFFF, {}},
      {"Boolean true with garbage above", BOTH(Not), {IntArg(kGarbageTrue)},
       ResultClass::Integer, 0xFF, 0, {1}},
      {"Boolean false with garbage above", BOTH(Not), {IntArg(kGarbageFalse)},
       ResultClass::Integer, 0xFF, 1, {0}},
      {"the Boolean's whole register", BOTH(Word), {IntArg(kGarbageTrue)},
       ResultClass::Integer, ~0ull, 0xDEADBEEF00000001, {}},
  };
  return kCases;
}

Recorder& RecorderOf(Abi abi) { return abi == Abi::Microsoft ? ms::rec : sysv::rec; }

class InvokeTest : public ::testing::TestWithParam<Abi> {
 protected:
  Recorder& rec() {
    Recorder& r = RecorderOf(GetParam());
    r = Recorder{};
    return r;
  }
  std::vector<u64> seen(const Recorder& r) { return {r.seen, r.seen + r.count}; }
};

TEST_P(InvokeTest, PassesEveryArgumentAndReadsTheResultRegister) {
  const int which = GetParam() == Abi::Microsoft ? 0 : 1;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Recorder& r = rec();
    ASSERT_TRUE(Fits(GetParam(), c.args));
    u64 got = Invoke(GetParam(), c.fn[which], c.args, c.result);
    EXPECT_EQ(got & c.resultMask, c.expected);
    EXPECT_EQ(seen(r), c.seen);
  }
}

TEST_P(InvokeTest, ByReferenceSinglesAreWrittenThrough) {
  float v[4] = {9.5f, 9.5f, 9.5f, 9.5f};
  auto ptr = [&](int i) { return IntArg(reinterpret_cast<u64>(&v[i])); };
  int obj = 0;
  const void* fns[2][2] = {BOTH(Components), BOTH(ObjectComponents)};
  const int which = GetParam() == Abi::Microsoft ? 0 : 1;
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "shared form" : "instance form");
    std::fill(v, v + 4, 9.5f);
    Recorder& r = rec();
    std::vector<Arg> args = {ptr(0), ptr(1), ptr(2), ptr(3)};
    std::vector<u64> expectSeen(4, 0x41180000);
    if (form == 1) {
      args.insert(args.begin(), IntArg(reinterpret_cast<u64>(&obj)));
      expectSeen.insert(expectSeen.begin(), reinterpret_cast<u64>(&obj));
    }
    u64 got = Invoke(GetParam(), fns[form][which], args, ResultClass::Integer);
    EXPECT_EQ(got & 0xFF, 1u);
    EXPECT_EQ(seen(r), expectSeen);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[1], 0.5f);
    EXPECT_EQ(v[2], 0.75f);
    EXPECT_EQ(v[3], 1.0f);
  }
}

TEST_P(InvokeTest, RefusesMoreArgumentsThanItsStackSlots) {
  std::vector<Arg> ints(6 + kMaxStackArgs, IntArg(0));
  std::vector<Arg> floats(8 + kMaxStackArgs + 1, DoubleArg(0));
  const bool ms = GetParam() == Abi::Microsoft;
  // Microsoft x64 has four register positions whatever the class.
  EXPECT_EQ(Fits(GetParam(), ints), !ms);
  EXPECT_EQ(Fits(GetParam(), floats), false);
  ints.resize(4 + kMaxStackArgs);
  EXPECT_TRUE(Fits(GetParam(), ints));
  ints.push_back(DoubleArg(0));
  std::string why;
  EXPECT_EQ(Fits(GetParam(), ints, &why), !ms);
  EXPECT_EQ(why.empty(), !ms);
}

TEST(InvokeArgs, SingleTravelsInTheLowBitsWithoutConversion) {
  EXPECT_EQ(SingleArg(2.5f).bits, 0x40200000u);
  EXPECT_EQ(SingleArg(-0.0f).bits, 0x80000000u);
  EXPECT_EQ(DoubleArg(-0.0).bits, 0x8000000000000000u);
  EXPECT_EQ(SingleFromBits(0xFFFFFFFF3F800000), 1.0f);  // upper bits ignored
  EXPECT_EQ(SingleArg(2.5f).cls, ArgClass::Floating);
  EXPECT_EQ(IntArg(1).cls, ArgClass::Integer);
}

INSTANTIATE_TEST_SUITE_P(BothConventions, InvokeTest,
                         ::testing::Values(Abi::Microsoft, Abi::SysV),
                         [](const auto& info) {
                           return info.param == Abi::Microsoft ? "Microsoft" : "SysV";
                         });

}  // namespace
}  // namespace testhost
