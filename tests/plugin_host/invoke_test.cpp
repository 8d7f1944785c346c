// The invoker against local callees of varied C forms, in every calling
// convention this build can make: both x86-64 forms on x86-64 (the compiler's
// ms_abi/sysv_abi attributes make each available in either build), and the
// target's own convention elsewhere (cdecl, AAPCS-VFP, AAPCS64). The same
// table is the acceptance test of every back end.
#include "invoke/invoke.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

// What a callee received, each argument as its own type reads it.
struct Recorder {
  // The longest cases note sixteen values, and note() does not check the index, so a callee may
  // note at most 24 values between two resets.
  uint64_t seen[24] = {};
  int count = 0;
  void note(int64_t v) { seen[count++] = static_cast<uint64_t>(v); }
  // Goes through uint32_t so that a negative Int32 is not sign-extended: -7 is recorded as
  // 0xFFFFFFF9, the form the case table expects, while an Int64 of -9 fills all 64 bits.
  void note(int32_t v) { seen[count++] = static_cast<uint32_t>(v); }
  void note(uint32_t v) { seen[count++] = v; }
  void note(bool v) { seen[count++] = v ? 1 : 0; }
  // Records the bit pattern, not the number, so the comparison is exact and tells -0.0 from 0.0.
  void note(double v) { seen[count++] = std::bit_cast<uint64_t>(v); }
  void note(float v) { seen[count++] = std::bit_cast<uint32_t>(v); }
  // Has a name of its own because uintptr_t may be the same type as uint32_t on a 32-bit target,
  // where another note() overload would be a redeclaration.
  void noteWord(uintptr_t v) { seen[count++] = v; }
};

#if defined(__x86_64__)
namespace ms {
// The same callees are compiled once per convention. The namespaces keep the equal names apart,
// and each gets its own `rec`, which RecorderOf has to match.
#define CALLEE_ABI __attribute__((ms_abi))
#include "callees.inc"
#undef CALLEE_ABI
}  // namespace ms
namespace sysv {
#define CALLEE_ABI __attribute__((sysv_abi))
#include "callees.inc"
#undef CALLEE_ABI
}  // namespace sysv
#else
namespace native {
#define CALLEE_ABI
#include "callees.inc"
#undef CALLEE_ABI
}  // namespace native
#endif

#if defined(__i386__)
// Two steps are needed because # does not expand its operand: the outer macro first replaces
// __USER_LABEL_PREFIX__, so the assembler name gets the same prefix as the extern "C" declaration.
#define CP_TEST_STR2(x) #x
#define CP_TEST_STR(x) CP_TEST_STR2(x)
#define CP_TEST_SYM CP_TEST_STR(__USER_LABEL_PREFIX__) "cp_test_stack_at_call"
// Answers the stack pointer at the call: the address of its first argument slot.
extern "C" uintptr_t cp_test_stack_at_call();
// On entry (%esp) holds the return address, so %esp + 4 is the stack pointer as it was just before
// the call pushed it.
asm(".text\n.globl " CP_TEST_SYM "\n" CP_TEST_SYM ":\n  leal 4(%esp), %eax\n  ret\n");
#endif

namespace testhost {
namespace {

using u64 = uint64_t;
constexpr u64 kWordMask = sizeof(void*) == 8 ? ~0ull : 0xFFFFFFFFull;

template <class F>
const void* Addr(F* f) { return reinterpret_cast<const void*>(f); }

// One callee's address per convention, null for those this build lacks. On x86-64 `native` is
// null, so of() may be asked only for Microsoft or SysV there.
struct Fns {
  const void* ms = nullptr;
  const void* sysv = nullptr;
  const void* native = nullptr;
  const void* of(Abi a) const {
    return a == Abi::Microsoft ? ms : a == Abi::SysV ? sysv : native;
  }
};
#if defined(__x86_64__)
#define FNS(f) Fns{Addr(&ms::f), Addr(&sysv::f), nullptr}
Recorder& RecorderOf(Abi abi) { return abi == Abi::Microsoft ? ms::rec : sysv::rec; }
#else
#define FNS(f) Fns{nullptr, nullptr, Addr(&native::f)}
Recorder& RecorderOf(Abi) { return native::rec; }
#endif

struct Case {
  const char* name;
  Fns fn;
  std::vector<Arg> args;
  ResultClass result;
  // Bits outside the mask may hold anything after the call: a Boolean result is compared under
  // 0xFF, a 32-bit one under 0xFFFFFFFF. `expected` must have no bits outside it.
  u64 resultMask;     // the bits of the result location that the type covers
  u64 expected;
  std::vector<u64> seen;  // what the callee must have read, in order
};

u64 D(double d) { return std::bit_cast<u64>(d); }
u64 F(float f) { return std::bit_cast<uint32_t>(f); }

// What TenHalfArgs() must look like to the callee: 0.5 to 9.5, then 42. The two lists have to
// change together. Ten Doubles exceed the eight floating registers of SysV and the four of
// Microsoft, so the last ones travel on the stack.
std::vector<u64> TenHalves() {
  std::vector<u64> v;
  for (int i = 0; i < 10; ++i) v.push_back(D(i + 0.5));
  v.push_back(42);
  return v;
}

std::vector<Arg> TenHalfArgs() {
  std::vector<Arg> v;
  for (int i = 0; i < 10; ++i) v.push_back(DoubleArg(i + 0.5));
  v.push_back(Int64Arg(42));
  return v;
}

std::vector<u64> SixteenWords() {
  std::vector<u64> v;
  // Puts k in both halves of the word: k = 10 gives 0x000A00000000000A. A lost or swapped half, or
  // an argument read from the neighbouring slot, therefore changes the recorded value.
  for (u64 k = 1; k <= 16; ++k) v.push_back(k * 0x0001000000000001ull);
  return v;
}

std::vector<Arg> Int64Args(const std::vector<u64>& words) {
  std::vector<Arg> v;
  for (u64 w : words) v.push_back(Int64Arg(w));
  return v;
}

// On AAPCS-VFP the fifteen Singles take s0 to s14. The one register left, s15, cannot hold a
// Double, so the last argument must go to the stack.
std::vector<Arg> FifteenSinglesAndADouble() {
  std::vector<Arg> v;
  for (int i = 0; i < 15; ++i) v.push_back(SingleArg(i + 0.5f));
  v.push_back(DoubleArg(100.25));
  return v;
}

std::vector<u64> FifteenSinglesAndADoubleSeen() {
  std::vector<u64> v;
  for (int i = 0; i < 15; ++i) v.push_back(F(i + 0.5f));
  v.push_back(D(100.25));
  return v;
}

// Built on the first call and then shared. The same arguments and expectations serve every
// convention; only the callee's address differs, picked by Fns::of().
const std::vector<Case>& Cases() {
  static const std::vector<Case> kCases = {
      {"mixed kinds, Single and Double past the registers", FNS(Mixed),
       {Int64Arg(u64(-5)), SingleArg(2.5f), DoubleArg(1.5), Int32Arg(0xFFFFFFFF),
        IntArg(kGarbageTrue), SingleArg(9.5f), Int64Arg(0x7FFFFFFFFFFFFFFF), DoubleArg(-3.25)},
       ResultClass::Integer, ~0ull, 0x0123456789ABCDEF,
       {0xFFFFFFFFFFFFFFFB, 0x40200000, 0x3FF8000000000000, 0xFFFFFFFF, 1, 0x41180000,
        0x7FFFFFFFFFFFFFFF, 0xC00A000000000000}},
      {"ten Doubles and an Int64", FNS(TenDoubles), TenHalfArgs(), ResultClass::Double, ~0ull,
       D(9.0), TenHalves()},
      {"sixteen Int64s", FNS(Sixteen), Int64Args(SixteenWords()), ResultClass::Integer, ~0ull,
       0xFFFFFFFFFFFFFFFF, SixteenWords()},
      {"Single in the fifth position", FNS(FloatFifth),
       {Int64Arg(1), Int64Arg(2), Int64Arg(3), Int64Arg(4), SingleArg(2.5f)}, ResultClass::None,
       ~0ull, 0, {1, 2, 3, 4, 0x40200000}},
      {"32- and 64-bit integers alternating", FNS(Widths),
       {Int32Arg(0xFFFFFFF9), Int64Arg(0x1122334455667788), Int32Arg(3), Int64Arg(u64(-9)),
        Int32Arg(5)},
       ResultClass::Integer, 0xFFFFFFFF, 0xFFFFFFFE,
       {0xFFFFFFF9, 0x1122334455667788, 3, 0xFFFFFFFFFFFFFFF7, 5}},
      {"Singles back-filling beside Doubles", FNS(Backfill),
       {SingleArg(1.5f), DoubleArg(2.25), SingleArg(3.5f), DoubleArg(4.75), SingleArg(5.5f)},
       ResultClass::Double, ~0ull, D(7.0), {F(1.5f), D(2.25), F(3.5f), D(4.75), F(5.5f)}},
      {"fifteen Singles and a Double", FNS(ManySingles), FifteenSinglesAndADouble(),
       ResultClass::Single, 0xFFFFFFFF, F(29.0f), FifteenSinglesAndADoubleSeen()},
      {"Single result", FNS(HalfPlus), {SingleArg(5.0f), Int64Arg(3)}, ResultClass::Single,
       0xFFFFFFFF, F(5.5f), {0x40A00000, 3}},
      {"Double result", FNS(Scaled), {Int64Arg(u64(-4)), DoubleArg(1.5)}, ResultClass::Double,
       ~0ull, D(-6.0), {0xFFFFFFFFFFFFFFFC, 0x3FF8000000000000}},
      {"UInt32 result", FNS(AllOnes32), {}, ResultClass::Integer, 0xFFFFFFFF, 0xFFFFFFFF, {}},
      {"Int64 result in the whole location", FNS(MinusOne64), {}, ResultClass::Integer, ~0ull,
       ~0ull, {}},
      {"host words", FNS(WordSum), {IntArg(40), IntArg(0x1234), IntArg(2)},
       ResultClass::Integer, kWordMask, 42, {40, 0x1234, 2}},
      {"Boolean true with garbage above", FNS(Not), {IntArg(kGarbageTrue)},
       ResultClass::Integer, 0xFF, 0, {1}},
      {"Boolean false with garbage above", FNS(Not), {IntArg(kGarbageFalse)},
       ResultClass::Integer, 0xFF, 1, {0}},
      {"the Boolean's whole word", FNS(Word), {IntArg(kGarbageTrue)}, ResultClass::Integer,
       kWordMask, kGarbageTrue, {}},
      {"nothing in, nothing out", FNS(Nothing), {}, ResultClass::None, ~0ull, 0, {1}},
  };
  return kCases;
}

class InvokeTest : public ::testing::TestWithParam<Abi> {
 protected:
  // Clears the recorder of the convention under test. Call it before each Invoke whose arguments
  // are noted: `count` only grows, so old notes would otherwise precede the new ones.
  Recorder& rec() {
    Recorder& r = RecorderOf(GetParam());
    r = Recorder{};
    return r;
  }
  std::vector<u64> seen(const Recorder& r) { return {r.seen, r.seen + r.count}; }

  void runCases(const CallOptions& options) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.name);
      Recorder& r = rec();
      // Checked first, so that a list the convention has no room for is never passed to Invoke.
      ASSERT_TRUE(Fits(GetParam(), c.args));
      u64 got = Invoke(GetParam(), c.fn.of(GetParam()), c.args, c.result, options);
      // Read straight after the call it describes, before another Invoke can replace it.
      const CallEffects fx = LastCallEffects();
      EXPECT_EQ(got & c.resultMask, c.expected);
      EXPECT_EQ(seen(r), c.seen);
      EXPECT_EQ(fx.x87Depth, 0);
      EXPECT_FALSE(fx.x87Fault);
    }
  }
};

TEST_P(InvokeTest, PassesEveryArgumentAndReadsTheResultLocation) { runCases({}); }

TEST_P(InvokeTest, ByReferenceSinglesAreWrittenThrough) {
  float v[4] = {9.5f, 9.5f, 9.5f, 9.5f};
  auto ptr = [&](int i) { return PtrArg(&v[i]); };
  int obj = 0;
  const Fns fns[2] = {FNS(Components), FNS(ObjectComponents)};
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "shared form" : "instance form");
    // Restores the start values for the second form. Without this it would find the 0.25 to 1.0
    // written by the first, and the checks below could pass without a write.
    std::fill(v, v + 4, 9.5f);
    Recorder& r = rec();
    std::vector<Arg> args = {ptr(0), ptr(1), ptr(2), ptr(3)};
    // 0x41180000 is the pattern of 9.5f: the callee notes each Single before it overwrites it.
    std::vector<u64> expectSeen(4, 0x41180000);
    if (form == 1) {
      // The object pointer comes first and moves the others along by one. With five arguments, the
      // last no longer fits the four register positions of the Microsoft convention.
      args.insert(args.begin(), PtrArg(&obj));
      expectSeen.insert(expectSeen.begin(), reinterpret_cast<uintptr_t>(&obj));
    }
    u64 got = Invoke(GetParam(), fns[form].of(GetParam()), args, ResultClass::Integer);
    EXPECT_EQ(got & 0xFF, 1u);
    EXPECT_EQ(seen(r), expectSeen);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[1], 0.5f);
    EXPECT_EQ(v[2], 0.75f);
    EXPECT_EQ(v[3], 1.0f);
  }
}

// Where each convention runs out of room: integer registers plus stack slots
// for host words, floating registers plus stack slots for Doubles.
struct Room {
  Abi abi;
  size_t words;
  size_t doubles;
};
// Cdecl32 passes everything on the stack, and a Double takes two of its 32-bit words, hence the
// halved count; AAPCS-VFP halves its stack part likewise. A convention added to the suite needs a
// row here.
constexpr Room kRoom[] = {
    {Abi::SysV, 6 + kMaxStackArgs, 8 + kMaxStackArgs},
    {Abi::Microsoft, 4 + kMaxStackArgs, 4 + kMaxStackArgs},
    {Abi::Cdecl32, kMaxStackWords, kMaxStackWords / 2},
    {Abi::AapcsVfp, 4 + kMaxStackWords, 8 + kMaxStackWords / 2},
    {Abi::Aapcs64, 8 + kMaxStackArgs, 8 + kMaxStackArgs},
};

// Tests the limit from both sides without calling anything: a list that fills the room exactly
// fits, and one argument more is refused, with a reason when the caller passes a string for it.
TEST_P(InvokeTest, RefusesMoreArgumentsThanItsStackSlots) {
  const Room* room = nullptr;
  for (const Room& r : kRoom)
    if (r.abi == GetParam()) room = &r;
  ASSERT_NE(room, nullptr);
  std::vector<Arg> words(room->words, IntArg(0));
  std::vector<Arg> doubles(room->doubles, DoubleArg(0));
  EXPECT_TRUE(Fits(GetParam(), words));
  EXPECT_TRUE(Fits(GetParam(), doubles));
  words.push_back(IntArg(0));
  doubles.push_back(DoubleArg(0));
  std::string why;
  EXPECT_FALSE(Fits(GetParam(), words, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(Fits(GetParam(), doubles));
}

TEST(InvokeArgs, SingleTravelsInTheLowBitsWithoutConversion) {
  EXPECT_EQ(SingleArg(2.5f).bits, 0x40200000u);
  EXPECT_EQ(SingleArg(-0.0f).bits, 0x80000000u);
  EXPECT_EQ(DoubleArg(-0.0).bits, 0x8000000000000000u);
  // The low half, 0x3F800000, is 1.0f.
  EXPECT_EQ(SingleFromBits(0xFFFFFFFF3F800000), 1.0f);  // upper bits ignored
  EXPECT_EQ(SingleArg(2.5f).kind, ArgKind::Single);
  EXPECT_EQ(IntArg(1).kind, ArgKind::Word);
  // A host word holds what the target's pointer holds, no more.
  EXPECT_EQ(IntArg(~0ull).bits, kWordMask);
  // Int64Arg keeps all 64 bits even where a host word has 32.
  EXPECT_EQ(Int64Arg(~0ull).bits, ~0ull);
}

TEST(InvokeArgs, ConventionsOfThisTarget) {
#if defined(__x86_64__)
  EXPECT_TRUE(Available(Abi::SysV));
  EXPECT_TRUE(Available(Abi::Microsoft));
#endif
  EXPECT_TRUE(Available(kNativeAbi));
  // An unavailable convention refuses even an empty list, so Fits() alone is enough to ask before
  // a call.
  for (Abi a : {Abi::SysV, Abi::Microsoft, Abi::Cdecl32, Abi::AapcsVfp, Abi::Aapcs64})
    if (!Available(a)) {
      std::string why;
      EXPECT_FALSE(Fits(a, {}, &why));
      EXPECT_NE(why.find("not available"), std::string::npos);
    }
}

#if defined(__i386__)
// 32-bit x86: a Double or Single result travels on the x87 stack. The invoker
// pops it and reports what is left; these show that it sees both faults.
TEST_P(InvokeTest, ReportsAValueLeftOnTheX87Stack) {
  // A Double read as an Integer result leaves its value on the x87 stack.
  std::vector<Arg> args = {Int64Arg(u64(-4)), DoubleArg(1.5)};
  // Scaled leaves -6.0 in st(0), but an Integer result is read from the integer registers, so
  // nothing takes the value off: depth 1, no fault.
  Invoke(GetParam(), FNS(Scaled).of(GetParam()), args, ResultClass::Integer);
  const CallEffects fx = LastCallEffects();
  EXPECT_EQ(fx.x87Depth, 1);
  EXPECT_FALSE(fx.x87Fault);
  // The invoker dropped the stray value: the next call starts clean.
  Invoke(GetParam(), FNS(Nothing).of(GetParam()), {}, ResultClass::None);
  EXPECT_EQ(LastCallEffects().x87Depth, 0);
  EXPECT_FALSE(LastCallEffects().x87Fault);
}

TEST_P(InvokeTest, ReportsAResultThatWasNeverPushed) {
  // Nothing pushes no value, so fetching a Double result pops an empty x87 stack. That raises the
  // fault and leaves the depth at 0.
  Invoke(GetParam(), FNS(Nothing).of(GetParam()), {}, ResultClass::Double);
  const CallEffects fx = LastCallEffects();
  EXPECT_EQ(fx.x87Depth, 0);
  EXPECT_TRUE(fx.x87Fault);
}

TEST_P(InvokeTest, X87StackStaysBalancedOverManyCalls) {
  // The x87 stack has eight registers, so even one value left behind per call would soon fill it.
  for (int round = 0; round < 500; ++round) {
    for (const Case& c : Cases()) {
      // Called for its reset alone: without it the notes of successive rounds would run past the
      // end of `seen`.
      rec();
      Invoke(GetParam(), c.fn.of(GetParam()), c.args, c.result);
      const CallEffects fx = LastCallEffects();
      ASSERT_EQ(fx.x87Depth, 0) << c.name << ", round " << round;
      ASSERT_FALSE(fx.x87Fault) << c.name << ", round " << round;
    }
  }
}

// A 32-bit Windows host guarantees only 4-byte stack alignment.
TEST_P(InvokeTest, StackMisalignedAsAskedAtTheCall) {
  for (unsigned mis : {0u, 4u, 8u, 12u}) {
    u64 sp = Invoke(GetParam(), Addr(&cp_test_stack_at_call), {}, ResultClass::Integer,
                    CallOptions{mis});
    // Asked for 4, the stack pointer at the call must end in 4 modulo 16; asked for 0, it is fully
    // aligned.
    EXPECT_EQ(sp % 16, mis);
  }
}

TEST_P(InvokeTest, EveryFormWorksOnAStackAlignedToFourBytesOnly) {
  // Offsets 4 and 12 are multiples of four but not of eight, so not even a Double's slot can count
  // on 8-byte alignment.
  runCases(CallOptions{4});
  runCases(CallOptions{12});
}
#endif

#if defined(__x86_64__)
INSTANTIATE_TEST_SUITE_P(Conventions, InvokeTest, ::testing::Values(Abi::Microsoft, Abi::SysV),
                         [](const auto& info) { return std::string(AbiName(info.param)); });
#else
INSTANTIATE_TEST_SUITE_P(Conventions, InvokeTest, ::testing::Values(kNativeAbi),
                         [](const auto& info) {
                           std::string n = AbiName(info.param);
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so hyphens are replaced.
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });
#endif

}  // namespace
}  // namespace testhost
