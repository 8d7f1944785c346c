// The shared member behaviours, called the way the host calls them.
#include <cmath>
#include <cstring>

#include "classes/behaviours.h"
#include "classes/classes.h"
#include "host/startup.h"
#include "runtime/trace.h"
#include "support.h"

// Drives the shared stubs, the array builders and the constructor guard through function pointers
// and raw object memory, and checks results, host calls and side effects. The stub tests need no
// host. The array and guard tests first bind a fake host of a given version, then read its logs
// and its pending exception. The last test goes in through the plugin's entry point and takes the
// constructor from the class record the host received, so registration and guard are tested
// together.
extern "C" void REALPluginMain(cocoa::HostResolver lookup) noexcept;

namespace {

using unit::Service;
namespace enc = fakehost::enc;

// To must name a signature whose arguments and result travel in the same registers as those of the
// real function. The step through void (*)() is the usual neutral type for such casts and avoids
// the compiler's warning about mismatched function types.
template <class To, class From>
To FnCast(From f) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

// The host reads a result register as the declared type; read it whole.
template <class R, class F>
R CallAs(F* f) {
  return FnCast<R (*)()>(f)();
}

TEST(Stubs, ScalarResults) {
  cocoa::stubNothing();
  // Reading 64 bits catches a stub that sets only the lower half: a 32-bit -1 could arrive as
  // 0x00000000FFFFFFFF, which is not ~0.
  EXPECT_EQ(CallAs<uint64_t>(&cocoa::stubMinusOne), ~uint64_t{0});
  EXPECT_EQ(cocoa::stubMinusOne(), int64_t{-1});
  EXPECT_EQ(CallAs<uint64_t>(&cocoa::stubZero), uint64_t{0});
  EXPECT_EQ(CallAs<uint8_t>(&cocoa::stubFalse), 0);
  const double d = CallAs<double>(&cocoa::stubZeroDouble);
  EXPECT_EQ(d, 0.0);
  // -0.0 == 0.0 is true, so the comparison above cannot tell the two apart; only the sign bit can.
  EXPECT_FALSE(std::signbit(d)) << "-0.0 instead of +0.0";
}

TEST(Stubs, ZeroColorComponentsBothForms) {
  // Presets that a stub must overwrite, not scale or skip: NaN times zero stays NaN, and -0.0f
  // compares equal to zero though its bits differ.
  const float presets[4] = {1.5f, -0.0f, std::nanf(""), 1e30f};
  for (bool shared : {false, true}) {
    float c[4];
    std::memcpy(c, presets, sizeof c);
    unit::FakeObject object;
    using Instance = uint8_t (*)(void*, float*, float*, float*, float*);
    using Shared = uint8_t (*)(float*, float*, float*, float*);
    // The shared form has no leading object argument. Calling one form as the other would shift
    // each pointer by one place, so each form gets its own signature.
    const uint8_t answer =
        shared ? FnCast<Shared>(&cocoa::stubZeroColorComponentsShared)(c, c + 1, c + 2, c + 3)
               : FnCast<Instance>(&cocoa::stubZeroColorComponents)(object.get(), c, c + 1, c + 2,
                                                                   c + 3);
    EXPECT_EQ(answer, 0) << (shared ? "shared" : "instance");
    for (float f : c) {
      uint32_t bits;
      // Compares bits because -0.0f == 0.0f holds, while -0.0f is 0x80000000 and +0.0f is 0.
      std::memcpy(&bits, &f, 4);
      EXPECT_EQ(bits, 0u) << (shared ? "shared" : "instance") << ": not +0.0";
    }
    // The object started zeroed, so a word that is not zero means the stub wrote through its
    // object argument.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(object.word(i), 0u);
  }
}

using Arrays = unit::UnitTest;

TEST_F(Arrays, NewEmptyArrayOnEveryCall) {
  Bind(2024.0, false);
  const struct {
    cocoa::HostArray (*stub)() noexcept;
    int32_t elementType;
  } rows[] = {{&cocoa::stubEmptyStringArray, 3}, {&cocoa::stubEmptyVariantArray, 4}};
  for (const auto& r : rows) {
    host.clearLogs();
    // Two calls must give two handles, since the caller owns and releases each one; a shared array
    // would be released twice.
    const cocoa::HostArray a = r.stub();
    const cocoa::HostArray b = r.stub();
    ASSERT_TRUE(host.isArray(a));
    ASSERT_TRUE(host.isArray(b));
    EXPECT_NE(a, b);
    for (cocoa::HostArray x : {a, b}) {
      EXPECT_EQ(host.array(x).elementType, r.elementType);
      // The bound is the last index, so -1 means no elements, whereas 0 already means one.
      EXPECT_EQ(host.array(x).upperBound, -1);
      host.releaseArray(x);
    }
    EXPECT_EQ(host.callCount(Service::RuntimeArrayCreateSingleDimBoundedArray), 2);
  }
}

// The argument is the upper bound, not a count: 5 must reach the host as 5 and 0 as 0, with no
// adjustment by one.
TEST_F(Arrays, BoundPassesThrough) {
  Bind(2024.0, false);
  const cocoa::HostArray s = cocoa::NewStringArray(5);
  const cocoa::HostArray v = cocoa::NewVariantArray(0);
  EXPECT_EQ(host.array(s).elementType, 3);
  EXPECT_EQ(host.array(s).upperBound, 5);
  EXPECT_EQ(host.array(v).elementType, 4);
  EXPECT_EQ(host.array(v).upperBound, 0);
  host.releaseArray(s);
  host.releaseArray(v);
}

TEST_F(Arrays, NilWhileTheServiceIsMissingAskedAgainEachCall) {
  Bind(2024.0, false);
  // The next three lookups fail. The three stub calls below use them up, one each, so the fourth
  // call finds the service; a remembered failure would keep it nil.
  host.withhold(Service::RuntimeArrayCreateSingleDimBoundedArray, 3);
  EXPECT_EQ(cocoa::stubEmptyStringArray(), nullptr);
  EXPECT_EQ(cocoa::stubEmptyVariantArray(), nullptr);
  EXPECT_EQ(cocoa::stubEmptyStringArray(), nullptr);
  EXPECT_EQ(host.lookupCount("RuntimeArrayCreateSingleDimBoundedArray"), 3);
  const cocoa::HostArray a = cocoa::stubEmptyVariantArray();
  ASSERT_TRUE(host.isArray(a));
  EXPECT_EQ(host.array(a).elementType, 4);
  host.releaseArray(a);

  // The service is now resolved but answers nil. The lookup count stays at 4 because a service
  // once found is kept and not asked for again.
  host.answerNil(Service::RuntimeArrayCreateSingleDimBoundedArray);
  EXPECT_EQ(cocoa::stubEmptyStringArray(), nullptr);
  EXPECT_EQ(host.lookupCount("RuntimeArrayCreateSingleDimBoundedArray"), 4);

  // With an emptied service table the stub must still give nil, not call through a null pointer.
  cocoa::hostServices = cocoa::HostServiceTable{};
  EXPECT_EQ(cocoa::stubEmptyStringArray(), nullptr);
}

using Guard = unit::UnitTest;

TEST_F(Guard, SilentWhileTheHandleIsZero) {
  Bind(2024.0, false);
  unit::FakeObject object;
  // Words 1 to 7 are filled so that a guard looking beyond the handle in word 0 would raise. The
  // second call shows that the first left no mark.
  for (int i = 1; i < 8; ++i) object.word(i) = 0x1111111111111111u * i;
  cocoa::constructorGuard(static_cast<cocoa::HostObject>(object.get()));
  cocoa::constructorGuard(static_cast<cocoa::HostObject>(object.get()));
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(host.lookups().empty());
  EXPECT_EQ(object.word(0), 0u);
}

TEST_F(Guard, RaisesForAnyNonZeroHandleAndChangesNothing) {
  // On a 64-bit target this value has a zero lower half, so a guard that tested only 32 bits would
  // miss it.
  constexpr uintptr_t kTopBit = uintptr_t{1} << (8 * sizeof(uintptr_t) - 1);
  for (uintptr_t handle : {uintptr_t{1}, uintptr_t{42}, kTopBit, ~uintptr_t{0}}) {
    for (double v : {0.0, 2012.0}) {
      Bind(v, false);
      unit::FakeObject object;
      object.word(0) = handle;
      for (int i = 1; i < 8; ++i) object.word(i) = 0x0101010101010101u * i;
      // A copy of the whole object, compared bytewise below, shows that the guard only reads.
      unit::FakeObject before = object;
      cocoa::constructorGuard(static_cast<cocoa::HostObject>(object.get()));
      const auto e = TakePending();
      EXPECT_EQ(e.className, "UnsupportedOperationException");
      EXPECT_EQ(e.message, "Constructor called too often. Object is already initialized.");
      EXPECT_EQ(e.messageEncoding, enc::kUTF8);
      EXPECT_TRUE(e.hasErrorNumber);
      EXPECT_EQ(e.errorNumber, 0);
      EXPECT_EQ(0, std::memcmp(before.bytes, object.bytes, sizeof object.bytes));
    }
  }
}

TEST_F(Guard, FallsBackToRuntimeExceptionThenToNothing) {
  Bind(2024.0, false);
  unit::FakeObject object;
  object.word(0) = 7;
  host.removeClass("UnsupportedOperationException");
  cocoa::constructorGuard(static_cast<cocoa::HostObject>(object.get()));
  const auto e = TakePending();
  EXPECT_EQ(e.className, "RuntimeException");
  EXPECT_EQ(e.message, "Constructor called too often. Object is already initialized.");
  EXPECT_EQ(e.errorNumber, 0);

  // With the fallback class gone too, nothing can be raised; the count of 1 is the earlier
  // RuntimeException.
  host.removeClass("RuntimeException");
  cocoa::constructorGuard(static_cast<cocoa::HostObject>(object.get()));
  EXPECT_FALSE(host.hasPending());
  EXPECT_EQ(host.raisedCount(), 1);
}

TEST_F(Guard, ColorPanelConstructorTracesThenGuards) {
  Bind(2024.0, false);
  const cocoa::ClassDefinition& r = *cocoa::colorPanelEntry.record;
  ASSERT_STREQ(r.methods[0].declaration, "Constructor");
  for (bool trace : {false, true}) {
    fakeplatform::Reset();
    SetTrace(trace);
    unit::FakeObject object;
    // The handle is still zero here, so this call traces but does not raise. The second call does
    // both, which gives the two trace lines expected below.
    r.methods[0].function.onObject(static_cast<cocoa::HostObject>(object.get()));
    EXPECT_FALSE(host.hasPending());
    object.word(0) = 3;
    r.methods[0].function.onObject(static_cast<cocoa::HostObject>(object.get()));
    const auto e = TakePending();
    EXPECT_EQ(e.className, "UnsupportedOperationException");
    EXPECT_EQ(e.message, "Constructor called too often. Object is already initialized.");
    const std::vector<std::string> lines(trace ? 2 : 0, "QVX Debug: theConstructor");
    EXPECT_EQ(fakeplatform::Lines(), lines);
  }
}

// The font manager's Handle is word 0, stored by the host; the registered
// "Constructor" refuses to run once it is set.
TEST_F(Guard, OnAHostObjectThroughTheRegisteredRecord) {
  REALPluginMain(&fakehost::Host::Lookup);
  const fakehost::RawClass* fm = host.findClass("NSFontManagerQVX");
  ASSERT_NE(fm, nullptr);
  const fakehost::RawMethod* ctor = nullptr;
  // Looks the constructor up by its declaration, so the test does not depend on the order of the
  // registered methods.
  for (int64_t i = 0; i < fm->methodCount; ++i)
    if (std::strcmp(fm->methods[i].declaration, "Constructor") == 0) ctor = &fm->methods[i];
  ASSERT_NE(ctor, nullptr);
  auto call = reinterpret_cast<void (*)(void*)>(ctor->function);
  void* object = host.createObject("NSFontManagerQVX");
  ASSERT_NE(object, nullptr);
  // A reference into the object's own instance data: assigning to it changes what the registered
  // constructor sees.
  uintptr_t& handle = *reinterpret_cast<uintptr_t*>(fakehost::Host::instanceData(object));
  EXPECT_EQ(handle, 0u);
  call(object);
  EXPECT_FALSE(host.hasPending());
  handle = 42;
  call(object);
  EXPECT_EQ(TakePending().className, "UnsupportedOperationException");
  EXPECT_EQ(handle, 42u);
  // Back at zero the constructor is accepted again, so the guard goes by the handle alone and does
  // not count calls.
  handle = 0;
  call(object);
  EXPECT_FALSE(host.hasPending());
  host.releaseObject(object);
}

}  // namespace
