// Every member of every class called in its declared C form, its answer
// checked against the neutral value of its behaviour kind: the sweep with a
// host that fails nothing.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support.h"
#include "sweep.h"

namespace conformance {
namespace {

using fakehost::Service;
using testhost::ResultClass;

constexpr const char* kArrayService = "RuntimeArrayCreateSingleDimBoundedArray";

// The sweep's checks with a host that does everything asked: every answer
// the neutral value of its kind, an array member's a new empty array each
// time, nothing raised or left pending.
class NoFault : public SweepChecks {
 public:
  explicit NoFault(fakehost::Host& host) : host_(host) {}

  void answered(const MemberCall& c) override {
    if (auto type = ArrayElementType(c.want.kind)) {
      array(c, *type);
    } else {
      ExpectNeutralAnswer(host_, c);
    }
    EXPECT_EQ(host_.raisedCount(), 0);
    EXPECT_FALSE(host_.hasPending());
  }

 private:
  void array(const MemberCall& c, int32_t elementType) {
    void* first = reinterpret_cast<void*>(c.result);
    if (!ExpectNewEmptyArray(host_, first, elementType)) return;
    void* second = reinterpret_cast<void*>(Call(c.fn, c.args, ResultClass::Word));
    EXPECT_NE(second, first) << "the array is not new";
    EXPECT_TRUE(host_.isArray(second));
    EXPECT_EQ(host_.callCount(Service::RuntimeArrayCreateSingleDimBoundedArray), 2);
    EXPECT_EQ(host_.calls().size(), 2u);
    host_.releaseArray(first);
    if (host_.isArray(second)) host_.releaseArray(second);
  }

  fakehost::Host& host_;
};

class Members : public ::testing::TestWithParam<const char*> {};

// The one shared property, the observer's Enabled, keeps its value and has a
// test of its own (scenarios_test.cpp).
TEST_P(Members, AnswerTheNeutralValueOfTheirKind) {
  const ExpectedClass& want = ExpectedClassNamed(GetParam());
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  DebugCapture debug;
  s.host().clearLogs();
  void* object = s.host().createObject(want.name);
  ASSERT_TRUE(s.host().isObject(object));
  EXPECT_TRUE(s.host().calls().empty()) << "the host-run constructors called the host";
  {
    NoFault checks(s.host());
    Sweep sweep(s, checks);
    sweep.members(want, object);
    EXPECT_GT(sweep.calls(), 0);
  }
  s.host().clearLogs();
  s.host().releaseObject(object);
  EXPECT_TRUE(s.host().calls().empty()) << "the host-run destructors called the host";
  EXPECT_EQ(debug.text(), "") << "debugger output with the trace switch off";
  std::string report;
  EXPECT_TRUE(s.host().balanced(&report)) << report;
}

#if defined(__i386__)
// 32-bit x86: a Double result travels on the x87 stack, and a member that
// left a value there, or popped one, would spoil the host's arithmetic some
// calls later. Every call checks the stack (Call); here every member of the
// class is called again and again on one object.
TEST_P(Members, LeaveTheX87StackBalancedOverManyCalls) {
  const ExpectedClass& want = ExpectedClassNamed(GetParam());
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  void* object = s.host().createObject(want.name);
  ASSERT_TRUE(s.host().isObject(object));
  NoFault checks(s.host());
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    Sweep sweep(s, checks);
    sweep.members(want, object);
    EXPECT_GT(sweep.calls(), 0);
  }
  s.host().releaseObject(object);
  std::string report;
  EXPECT_TRUE(s.host().balanced(&report)) << report;
}
#endif

INSTANTIATE_TEST_SUITE_P(AllClasses, Members,
                         ::testing::Values("NSSavePanelQVX", "NSOpenPanelQVX", "NSColorPanelQVX",
                                           "NSFontPanelQVX", "NSFontManagerQVX", "NSAlertQVX",
                                           "NSSavePanelObserverQVX"),
                         [](const auto& info) { return std::string(info.param); });

// Calls every array member of every class once; returns how many there were.
int CallArrayMembers(Session& s, const std::function<void(uint64_t, const std::string&)>& each) {
  int n = 0;
  for (const ExpectedClass& c : ExpectedClasses())
    for (const ExpectedMethod& m : c.methods)
      if (m.function.kind == Kind::StringArray || m.function.kind == Kind::VariantArray) {
        void* object = s.host().createObject(c.name);
        ArgList args(s.host());
        args.object(object);
        if (args.declared(m.declaration))
          each(Call(s.method(c.name, m.declaration).function, args, ResultClass::Word),
               std::string(c.name) + " \"" + m.declaration + "\"");
        s.host().releaseObject(object);
        ++n;
      }
  return n;
}

TEST(ArrayMembers, AnswerNilAndAskAgainWhileTheHostLacksTheService) {
  Session s;
  s.host().withhold(Service::RuntimeArrayCreateSingleDimBoundedArray);
  ASSERT_NO_FATAL_FAILURE(s.start());
  int lookups = s.host().lookupCount(kArrayService);
  for (int round = 0; round < 2; ++round) {
    int n = CallArrayMembers(s, [&](uint64_t r, const std::string& w) {
      EXPECT_EQ(r, 0u) << w;
      EXPECT_EQ(s.host().lookupCount(kArrayService), ++lookups) << w << ": asked again";
    });
    EXPECT_EQ(n, 6);
  }
  EXPECT_EQ(s.host().callCount(Service::RuntimeArrayCreateSingleDimBoundedArray), 0);
  std::string report;
  EXPECT_TRUE(s.host().balanced(&report)) << report;
}

TEST(ArrayMembers, UseTheServiceOnceTheHostSuppliesIt) {
  Session s;
  s.host().withhold(Service::RuntimeArrayCreateSingleDimBoundedArray, 1);
  ASSERT_NO_FATAL_FAILURE(s.start());
  int call = 0;
  int n = CallArrayMembers(s, [&](uint64_t r, const std::string& w) {
    void* a = reinterpret_cast<void*>(r);
    if (call++ == 0) {
      EXPECT_EQ(a, nullptr) << w;
      return;
    }
    ASSERT_TRUE(s.host().isArray(a)) << w;
    s.host().releaseArray(a);
  });
  EXPECT_EQ(n, 6);
  EXPECT_EQ(s.host().callCount(Service::RuntimeArrayCreateSingleDimBoundedArray), 5);
  std::string report;
  EXPECT_TRUE(s.host().balanced(&report)) << report;
}

}  // namespace
}  // namespace conformance
