// Every member of every class called in its declared C form, its answer
// checked against the neutral value of its behaviour kind.
#include <bit>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "declaration.h"
#include "support.h"

namespace conformance {
namespace {

using fakehost::Service;
using testhost::ResultClass;

constexpr const char* kArrayService = "RuntimeArrayCreateSingleDimBoundedArray";

// Calls members of one object and checks each answer and what the module
// asked of the host while it ran.
class Sweep {
 public:
  Sweep(Session& s, void* object) : s_(s), host_(s.host()), object_(object) {}

  void properties(std::span<const ExpectedProperty> props) {
    for (const ExpectedProperty& p : props) {
      const auto& rec = s_.property(cls(), p.name);
      if (p.getter.kind == Kind::Direct) continue;  // the host's own business
      const std::string w = cls() + "." + p.name;
      getter(rec, p.getter, w);
      if (p.setter.kind == Kind::Nil) continue;
      {
        ArgList args(host_);
        args.object(object_);
        args.parameter(rec.parameter);
        args.value(p.type);
        run(rec.setter, p.setter, args, w + " setter");
      }
      getter(rec, p.getter, w + " after assignment");
    }
  }

  void methods(std::span<const ExpectedMethod> methods, int64_t registered, bool shared) {
    ASSERT_LE(registered, static_cast<int64_t>(methods.size()));
    for (int64_t i = 0; i < registered; ++i) {
      const ExpectedMethod& m = methods[i];
      const auto& rec = shared ? s_.sharedMethod(cls(), m.declaration)
                               : s_.method(cls(), m.declaration);
      const std::string w = cls() + " \"" + m.declaration + "\"";
      {
        ArgList args(host_);
        if (!shared) args.object(object_);
        ASSERT_TRUE(args.declared(m.declaration));
        run(rec.function, m.function, args, w);
      }
      if (m.setter.kind == Kind::Nil) continue;
      // A getter-form method with a setter: assign a value of its result type.
      std::string error;
      auto d = testhost::ParseDeclaration(m.declaration, &error);
      ASSERT_TRUE(d && d->result) << error;
      {
        ArgList args(host_);
        args.object(object_);
        args.value(d->result->name.c_str());
        run(rec.setter, m.setter, args, w + " setter");
      }
      ArgList again(host_);
      again.object(object_);
      run(rec.function, m.function, again, w + " after assignment");
    }
  }

  void classLevel(uint64_t fn, Fn want, const std::string& what) {
    if (want.kind == Kind::Nil) return;
    ArgList args(host_);
    args.object(object_);
    run(fn, want, args, cls() + " " + what);
  }

  int calls() const { return calls_; }

 private:
  std::string cls() const { return host_.object(object_).className; }

  // As the host calls an instance property's getter: (object, parameter).
  void getter(const fakehost::RawProperty& rec, Fn want, const std::string& w) {
    ArgList args(host_);
    args.object(object_);
    args.parameter(rec.parameter);
    run(rec.getter, want, args, w);
  }

  void run(uint64_t fn, Fn want, ArgList& args, const std::string& w) {
    SCOPED_TRACE(w);
    if (!s_.module().contains(reinterpret_cast<const void*>(fn))) {
      ADD_FAILURE() << "no function of the module to call: " << std::hex << fn;
      return;
    }
    ++calls_;
    if (want.kind == Kind::ZeroDouble) {
      // A trailing -0.0 the callee does not read; natively it is xmm0 at entry.
      args.raw(testhost::DoubleArg(-0.0));
    }
    host_.clearLogs();
    int raised = host_.raisedCount();
    uint64_t r = Call(fn, args, ResultOf(want.kind));
    check(fn, want, args, r);
    EXPECT_EQ(host_.raisedCount(), raised);
    EXPECT_FALSE(host_.hasPending());
  }

  void noCalls() {
    EXPECT_TRUE(host_.calls().empty())
        << host_.calls().size() << " host calls, first " << ServiceName(host_.calls()[0].service);
  }

  void check(uint64_t fn, Fn want, ArgList& args, uint64_t r) {
    switch (want.kind) {
      case Kind::Zero: EXPECT_EQ(r, 0u); break;
      case Kind::False: EXPECT_EQ(r & 0xFF, 0u); break;
      case Kind::MinusOne: EXPECT_EQ(r, ~uint64_t{0}); break;
      case Kind::ZeroDouble: EXPECT_EQ(r, 0u) << "bits of the double: " << std::hex << r; break;
      case Kind::StringArray: return array(fn, args, r, 3);
      case Kind::VariantArray: return array(fn, args, r, 4);
      case Kind::ColorsInstance:
      case Kind::ColorsShared: {
        EXPECT_EQ(r & 0xFF, 0u);
        auto singles = args.singles();
        EXPECT_EQ(singles.size(), 4u);
        for (float* f : singles) EXPECT_EQ(std::bit_cast<uint32_t>(*f), 0u) << *f;
        break;
      }
      case Kind::Own: own(want.own, r); break;
      default: break;  // stubNothing, constructorGuard on a new object
    }
    noCalls();
  }

  void own(const std::string& name, uint64_t r) {
    if (name == own::kAccessoryGet) {
      EXPECT_EQ(r, 0u) << "no view is held";
    }
    if (name == own::kFontPanelDestructor) {
      ASSERT_TRUE(host_.isObject(object_));
      EXPECT_EQ(host_.object(object_).refs, 1);
    }
  }

  void array(uint64_t fn, const ArgList& args, uint64_t r, int32_t elementType) {
    void* first = reinterpret_cast<void*>(r);
    ASSERT_TRUE(host_.isArray(first)) << "not a host array: " << r;
    EXPECT_EQ(host_.array(first).elementType, elementType);
    EXPECT_EQ(host_.array(first).upperBound, -1);
    EXPECT_EQ(host_.array(first).refs, 1);
    void* second = reinterpret_cast<void*>(Call(fn, args, ResultClass::Word));
    EXPECT_NE(second, first) << "the array is not new";
    EXPECT_TRUE(host_.isArray(second));
    EXPECT_EQ(host_.callCount(Service::RuntimeArrayCreateSingleDimBoundedArray), 2);
    EXPECT_EQ(host_.calls().size(), 2u);
    host_.releaseArray(first);
    if (host_.isArray(second)) host_.releaseArray(second);
  }

  Session& s_;
  fakehost::Host& host_;
  void* object_;
  int calls_ = 0;
};

class Members : public ::testing::TestWithParam<const char*> {};

// The one shared property, the observer's Enabled, keeps its value and has a
// test of its own (scenarios_test.cpp).
TEST_P(Members, AnswerTheNeutralValueOfTheirKind) {
  const ExpectedClass& want = ExpectedClassNamed(GetParam());
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  const fakehost::RawClass& rec = s.cls(want.name);
  DebugCapture debug;
  s.host().clearLogs();
  void* object = s.host().createObject(want.name);
  ASSERT_TRUE(s.host().isObject(object));
  EXPECT_TRUE(s.host().calls().empty()) << "the host-run constructors called the host";
  {
    Sweep sweep(s, object);
    sweep.classLevel(rec.constructor, want.constructor, "constructor");
    sweep.properties(want.properties);
    sweep.methods(want.methods, rec.methodCount, false);
    sweep.methods(want.sharedMethods, rec.sharedMethodCount, true);
    sweep.classLevel(rec.destructor, want.destructor, "destructor");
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
  const fakehost::RawClass& rec = s.cls(want.name);
  void* object = s.host().createObject(want.name);
  ASSERT_TRUE(s.host().isObject(object));
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    Sweep sweep(s, object);
    sweep.classLevel(rec.constructor, want.constructor, "constructor");
    sweep.properties(want.properties);
    sweep.methods(want.methods, rec.methodCount, false);
    sweep.methods(want.sharedMethods, rec.sharedMethodCount, true);
    sweep.classLevel(rec.destructor, want.destructor, "destructor");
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
