/*
 * Walks one expected class and calls its registered functions on a single object, then hands each
 * answer to the suite's checks. The class name and object are stored first, and the helpers build
 * argument lists from them; every call then goes through one function that guards the address,
 * clears the host's logs, calls and reports. Further down are the checks a suite can apply to an
 * answer: neutral values by kind, and new empty arrays.
 */
#include "sweep.h"

#include <bit>

#include <gtest/gtest.h>

#include "invoke/declaration.h"

namespace conformance {

// The order matters because all calls share one object: what the constructor or a setter leaves in
// it is seen by the later calls, and the destructor must come last.
void Sweep::members(const ExpectedClass& cls, void* object) {
  cls_ = cls.name;
  object_ = object;
  const fakehost::RawClass& rec = s_.cls(cls_);
  classLevel(rec.constructor, cls.constructor, "constructor");
  for (const ExpectedProperty& p : cls.properties) property(p);
  methods(cls.methods, rec.methodCount, false);
  methods(cls.sharedMethods, rec.sharedMethodCount, true);
  classLevel(rec.destructor, cls.destructor, "destructor");
}

void Sweep::classLevel(uint64_t fn, Fn want, const std::string& what) {
  if (want.kind == Kind::Nil) return;
  ArgList args(host_);
  args.object(object_);
  run(fn, want, args, cls_ + " " + what);
}

// The getter runs again after the setter with the same expectation, so an assignment must not
// change the answer. Without a setter it runs once.
void Sweep::property(const ExpectedProperty& p) {
  const auto& rec = s_.property(cls_, p.name);
  if (p.getter.kind == Kind::Direct) return;  // the host's own business
  const std::string w = cls_ + "." + p.name;
  getter(rec, p.getter, w);
  if (p.setter.kind == Kind::Nil) return;
  {
    ArgList args(host_);
    args.object(object_);
    args.parameter(rec.parameter);
    args.value(p.type);
    run(rec.setter, p.setter, args, w + " setter");
  }
  getter(rec, p.getter, w + " after assignment");
}

// As the host calls an instance property's getter: (object, parameter).
void Sweep::getter(const fakehost::RawProperty& rec, Fn want, const std::string& what) {
  ArgList args(host_);
  args.object(object_);
  args.parameter(rec.parameter);
  run(rec.getter, want, args, what);
}

// The table may list more than this module registers, and only its leading entries are called:
// with 5 entries and 3 registered, indexes 0 to 2. A failed assertion leaves this function only,
// so the sweep still reaches the destructor.
void Sweep::methods(std::span<const ExpectedMethod> table, int64_t registered, bool shared) {
  ASSERT_LE(registered, static_cast<int64_t>(table.size()));
  for (int64_t i = 0; i < registered; ++i) {
    const ExpectedMethod& m = table[i];
    const auto& rec = shared ? s_.sharedMethod(cls_, m.declaration)
                             : s_.method(cls_, m.declaration);
    const std::string w = cls_ + " \"" + m.declaration + "\"";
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
    // Only the object is passed, so a method with a setter must declare no parameters.
    ArgList again(host_);
    again.object(object_);
    run(rec.function, m.function, again, w + " after assignment");
  }
}

void Sweep::run(uint64_t fn, Fn want, ArgList& args, const std::string& what) {
  SCOPED_TRACE(what);
  // An address outside the module is reported but neither called nor counted, and the sweep goes
  // on.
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
  const uint64_t r = Call(fn, args, ResultOf(want.kind));
  // The record refers to the caller's args and text, so checks must not keep it after they return.
  checks_.answered({fn, want, args, r, object_, what});
}

std::optional<int32_t> ArrayElementType(Kind kind) {
  if (kind == Kind::StringArray) return 3;
  if (kind == Kind::VariantArray) return 4;
  return std::nullopt;
}

void ExpectNeutralAnswer(fakehost::Host& host, const MemberCall& c) {
  const uint64_t r = c.result;
  switch (c.want.kind) {
    case Kind::Zero: EXPECT_EQ(r, 0u); break;
    case Kind::False: EXPECT_EQ(r & 0xFF, 0u); break;
    case Kind::MinusOne: EXPECT_EQ(r, ~uint64_t{0}); break;
    // Compared as bits because -0.0 equals 0.0 as a double; a returned -0.0 has its top bit set
    // and fails here.
    case Kind::ZeroDouble: EXPECT_EQ(r, 0u) << "bits of the double: " << std::hex << r; break;
    case Kind::StringArray:
    case Kind::VariantArray: ADD_FAILURE() << "an array kind: its answer is the suite's"; break;
    case Kind::ColorsInstance:
    case Kind::ColorsShared: {
      EXPECT_EQ(r & 0xFF, 0u);
      auto singles = c.args.singles();
      EXPECT_EQ(singles.size(), 4u);
      for (float* f : singles) EXPECT_EQ(std::bit_cast<uint32_t>(*f), 0u) << *f;
      break;
    }
    case Kind::Own: {
      const std::string name = c.want.own;
      if (name == own::kAccessoryGet) {
        EXPECT_EQ(r, 0u) << "no view is held";
      }
      if (name == own::kFontPanelDestructor) {
        EXPECT_TRUE(host.isObject(c.object));
        if (host.isObject(c.object)) {
          EXPECT_EQ(host.object(c.object).refs, 1);
        }
      }
      break;
    }
    default: break;  // stubNothing, constructorGuard on a new object
  }
  // The message is evaluated only on failure, when there is a first call to index.
  EXPECT_TRUE(host.calls().empty())
      << host.calls().size() << " host calls, first " << ServiceName(host.calls()[0].service);
}

bool ExpectNewEmptyArray(fakehost::Host& host, void* a, int32_t elementType) {
  if (!host.isArray(a)) {
    ADD_FAILURE() << "not a host array: " << a;
    return false;
  }
  EXPECT_EQ(host.array(a).elementType, elementType);
  // An upper bound of -1 means empty; one element would give 0.
  EXPECT_EQ(host.array(a).upperBound, -1);
  EXPECT_EQ(host.array(a).refs, 1);
  return true;
}

}  // namespace conformance
