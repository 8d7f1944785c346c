// Host exceptions: raising by class name, the translation of native
// exceptions, and the failure boundary of REALBuildUnicodeString with host
// services that throw, once or always.
#include <functional>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "classes/behaviours.h"
#include "host/startup.h"
#include "runtime/boundary.h"
#include "runtime/strings.h"
#include "support.h"

// Checks how failures become host exceptions, from the raising functions through the translation
// of C++ exceptions to the boundary around string building. A test binds a fake host, makes a
// service missing, nil or throwing, runs one entry point, then takes the pending exception and
// compares class, message and number. The spy log and the host's own log give the order of calls
// and the releases. Hooks that throw only on the first call leave later calls working, so the
// report can still build its message; hooks that throw on each call test failures inside the
// report itself.
extern "C" void REALPluginMain(cocoa::HostResolver lookup) noexcept;

namespace {

using unit::Service;
namespace enc = fakehost::enc;

// Reduces the host's log to the sequence of services, so that a test can compare the exact order
// and number of calls in one step.
std::vector<Service> HostServices(const fakehost::Host& host) {
  std::vector<Service> out;
  for (const fakehost::Call& c : host.calls()) out.push_back(c.service);
  return out;
}

// For an instance request the spy's text is the class name, so this gives the classes asked for,
// in order, including those the host could not create.
std::vector<std::string> InstancesAsked() {
  std::vector<std::string> out;
  for (const unit::SpyCall& c : unit::SpyLog())
    if (c.service == Service::PluginNewInstance) out.push_back(c.text);
  return out;
}

// --- Raising ------------------------------------------------------------------

using Raise = unit::UnitTest;

// The message is built before the exception object is requested, and both are released after the
// raise, the object first and the string last. The expected list holds the whole sequence, so an
// extra, missing or moved call fails the test.
TEST_F(Raise, TextFormBuildsTheMessageFirstAndReleasesIt) {
  for (double v : {0.0, 2012.0}) {
    SCOPED_TRACE(v);
    host.clearLogs();
    Bind(v);
    cocoa::RaiseHostException("UnsupportedOperationException", "already done");
    const auto e = TakePending();
    EXPECT_EQ(e.className, "UnsupportedOperationException");
    EXPECT_TRUE(e.hasMessage);
    EXPECT_EQ(e.message, "already done");
    EXPECT_EQ(e.messageEncoding, enc::kUTF8);
    EXPECT_TRUE(e.hasErrorNumber);
    EXPECT_EQ(e.errorNumber, 0);
    std::vector<Service> want;
    // Below 2012 the text is built and labelled with its encoding in two calls; from 2012 one call
    // does both. At 0.0 the list therefore has eight entries, at 2012.0 seven.
    if (v < 2012.0) want = {Service::REALBuildString, Service::REALSetStringEncoding};
    else want = {Service::REALBuildStringWithEncoding};
    for (Service s : {Service::PluginNewInstance, Service::REALSetPropValueString,
                      Service::REALSetPropValueInteger, Service::RuntimeRaiseException,
                      Service::REALUnlockObject, Service::REALUnlockString})
      want.push_back(s);
    EXPECT_EQ(HostServices(host), want);
  }
}

// The requested class is tried first and RuntimeException second, with the same message and
// number. The list of instances asked for proves the order and that there is no third attempt.
TEST_F(Raise, UnknownClassFallsBackToRuntimeException) {
  Bind(2012.0);
  host.removeClass("NoSuchExceptionQVX");
  cocoa::RaiseHostException("NoSuchExceptionQVX", "same message");
  const auto e = TakePending();
  EXPECT_EQ(e.className, "RuntimeException");
  EXPECT_EQ(e.message, "same message");
  EXPECT_EQ(e.errorNumber, 0);
  EXPECT_EQ(InstancesAsked(), (std::vector<std::string>{"NoSuchExceptionQVX",
                                                        "RuntimeException"}));
}

// Null and empty text are treated alike: the exception is raised without a message, no string is
// built, and so none is released.
TEST_F(Raise, EmptyOrNullTextRaisesWithNilMessage) {
  Bind(2012.0);
  for (const char* text : {"", static_cast<const char*>(nullptr)}) {
    cocoa::RaiseHostException("OutOfMemoryException", text);
    const auto e = TakePending();
    EXPECT_EQ(e.className, "OutOfMemoryException");
    EXPECT_FALSE(e.hasMessage);
    EXPECT_EQ(e.errorNumber, 0);
  }
  EXPECT_EQ(host.callCount(Service::REALBuildStringWithEncoding), 0);
  EXPECT_EQ(host.callCount(Service::REALUnlockString), 0);
}

// The message is built before either class is tried, so it exists even when both requests give nil
// and must still be released. The failure stays silent, with no trace line.
TEST_F(Raise, NeitherClassCreatableRaisesNothingButStillBuildsAndReleases) {
  Bind(2012.0);
  host.removeClass("UnsupportedOperationException");
  host.removeClass("RuntimeException");
  cocoa::RaiseHostException("UnsupportedOperationException", "lost");
  EXPECT_FALSE(host.hasPending());
  EXPECT_EQ(host.raisedCount(), 0);
  EXPECT_EQ(HostServices(host),
            (std::vector<Service>{Service::REALBuildStringWithEncoding,
                                  Service::PluginNewInstance, Service::PluginNewInstance,
                                  Service::REALUnlockString}));
  EXPECT_TRUE(fakeplatform::Lines().empty());
}

// A missing raise service is noticed only after the object has been created and filled. The object
// and the message are released just as after a raise, or both would leak.
TEST_F(Raise, WithoutRaiseServiceTheObjectIsFilledAndReleased) {
  Bind(2012.0);
  host.withhold(Service::RuntimeRaiseException);
  cocoa::RaiseHostException("IllegalCastException", "not raised");
  EXPECT_FALSE(host.hasPending());
  EXPECT_EQ(HostServices(host),
            (std::vector<Service>{Service::REALBuildStringWithEncoding,
                                  Service::PluginNewInstance, Service::REALSetPropValueString,
                                  Service::REALSetPropValueInteger, Service::REALUnlockObject,
                                  Service::REALUnlockString}));
}

TEST_F(Raise, WithoutNewInstanceNothingIsRaised) {
  Bind(2012.0);
  host.withhold(Service::PluginNewInstance);
  cocoa::RaiseHostException("IllegalCastException", "nowhere");
  EXPECT_FALSE(host.hasPending());
  // One lookup for the requested class and one for the fallback: a missing service is looked up
  // again at each use.
  EXPECT_EQ(host.lookupCount("PluginNewInstance"), 2);
}

// A nil answer from either property setter does not stop the raise, so the exception still reaches
// the host, whatever became of its message and number.
TEST_F(Raise, SetterFailuresAreNotLookedAt) {
  Bind(2012.0);
  host.answerNil(Service::REALSetPropValueString);
  host.answerNil(Service::REALSetPropValueInteger);
  cocoa::RaiseHostException("OutOfBoundsException", "anyway");
  const auto e = TakePending();
  EXPECT_EQ(e.className, "OutOfBoundsException");
}

// This form borrows the caller's string: it must not unlock it, and the handle is still valid
// afterwards.
TEST_F(Raise, StringFormLeavesTheMessageToTheCaller) {
  Bind(2012.0);
  void* m = host.newString("caller's", enc::kUTF8);
  cocoa::RaiseHostException("IllegalCastException", static_cast<cocoa::HostString>(m), 42);
  EXPECT_TRUE(host.isString(m));
  EXPECT_EQ(host.callCount(Service::REALUnlockString), 0);
  // The caller's release comes before the pending exception is read, so the exception must keep
  // its message without the caller's handle.
  host.releaseString(m);
  const auto e = TakePending();
  EXPECT_EQ(e.className, "IllegalCastException");
  EXPECT_EQ(e.message, "caller's");
  EXPECT_EQ(e.errorNumber, 42);

  // A nil string is allowed and means no message. The error number is passed on with its sign.
  cocoa::RaiseHostException("IllegalCastException", nullptr, -5);
  const auto n = TakePending();
  EXPECT_FALSE(n.hasMessage);
  EXPECT_EQ(n.errorNumber, -5);
}

// The shorthand follows the rules of the general text form: number 0, no message for null text,
// and RuntimeException with the same text when the host lacks the class.
TEST_F(Raise, OutOfBounds) {
  Bind(2012.0);
  cocoa::RaiseOutOfBounds("index 7");
  auto e = TakePending();
  EXPECT_EQ(e.className, "OutOfBoundsException");
  EXPECT_EQ(e.message, "index 7");
  EXPECT_EQ(e.errorNumber, 0);
  cocoa::RaiseOutOfBounds(nullptr);
  e = TakePending();
  EXPECT_EQ(e.className, "OutOfBoundsException");
  EXPECT_FALSE(e.hasMessage);
  host.removeClass("OutOfBoundsException");
  cocoa::RaiseOutOfBounds("fallback");
  e = TakePending();
  EXPECT_EQ(e.className, "RuntimeException");
  EXPECT_EQ(e.message, "fallback");
}

// --- Translation ----------------------------------------------------------------

// A standard exception whose description is whatever the test says.
template <class Base>
struct Described : Base {
  // Keeps the pointer without copying, so the text must outlive the exception; the rows pass
  // literals or null. Null matters because the translation has to cope with a what() that gives no
  // string at all.
  explicit Described(const char* t) : text(t) {}
  const char* what() const noexcept override { return text; }
  const char* text;
};
// A user's subclass, to show that the translation goes by base class and not by exact type.
struct MyOverflow : std::overflow_error {
  MyOverflow() : std::overflow_error("derived") {}
};

// One case: raise throws the native exception, and hostClass and message are what the host must
// then see. The message is the complete text, prefix included.
struct TranslationRow {
  const char* name;
  std::function<void()> raise;
  const char* hostClass;
  std::string message;
};

// With an empty or null description the fixed text ends in a full stop; otherwise a colon, a space
// and the description follow. So range_error("") gives "C++ reports range error." and
// range_error("r") gives "C++ reports range error: r". out_of_range shares the wording and class
// of range_error, although it derives from logic_error. Types without a rule of their own, such as
// length_error, end as RuntimeException.
const TranslationRow kTranslations[] = {
    {"BadAllocEmpty", [] { throw Described<std::bad_alloc>(""); }, "OutOfMemoryException",
     "Failed to allocate memory."},
    {"BadAllocNull", [] { throw Described<std::bad_alloc>(nullptr); }, "OutOfMemoryException",
     "Failed to allocate memory."},
    {"BadAllocText", [] { throw Described<std::bad_alloc>("text"); }, "OutOfMemoryException",
     "Failed to allocate memory: text"},
    {"BadArrayNewLengthEmpty", [] { throw Described<std::bad_array_new_length>(""); },
     "OutOfMemoryException", "Failed to allocate memory."},
    {"BadArrayNewLengthText", [] { throw Described<std::bad_array_new_length>("n"); },
     "OutOfMemoryException", "Failed to allocate memory: n"},
    {"RangeErrorEmpty", [] { throw std::range_error(""); }, "OutOfBoundsException",
     "C++ reports range error."},
    {"RangeErrorText", [] { throw std::range_error("r"); }, "OutOfBoundsException",
     "C++ reports range error: r"},
    {"OutOfRangeEmpty", [] { throw std::out_of_range(""); }, "OutOfBoundsException",
     "C++ reports range error."},
    {"OutOfRangeText", [] { throw std::out_of_range("index 9"); }, "OutOfBoundsException",
     "C++ reports range error: index 9"},
    {"OverflowEmpty", [] { throw std::overflow_error(""); }, "OutOfBoundsException",
     "C++ reports overflow error."},
    {"OverflowText", [] { throw std::overflow_error("o"); }, "OutOfBoundsException",
     "C++ reports overflow error: o"},
    {"OverflowDerived", [] { throw MyOverflow(); }, "OutOfBoundsException",
     "C++ reports overflow error: derived"},
    {"UnderflowEmpty", [] { throw std::underflow_error(""); }, "OutOfBoundsException",
     "C++ reports underflow error."},
    {"UnderflowText", [] { throw std::underflow_error("u"); }, "OutOfBoundsException",
     "C++ reports underflow error: u"},
    {"BadCastEmpty", [] { throw Described<std::bad_cast>(""); }, "IllegalCastException",
     "C++ Illegal Cast Exception."},
    {"BadCastText", [] { throw Described<std::bad_cast>("c"); }, "IllegalCastException",
     "C++ Illegal Cast Exception: c"},
    {"LengthErrorEmpty", [] { throw std::length_error(""); }, "RuntimeException",
     "C++ Exception."},
    {"LengthErrorText", [] { throw std::length_error("l"); }, "RuntimeException",
     "C++ Exception: l"},
    {"RuntimeErrorEmpty", [] { throw std::runtime_error(""); }, "RuntimeException",
     "C++ Exception."},
    {"RuntimeErrorText", [] { throw std::runtime_error("boom"); }, "RuntimeException",
     "C++ Exception: boom"},
    {"InvalidArgument", [] { throw std::invalid_argument("arg"); }, "RuntimeException",
     "C++ Exception: arg"},
    {"PlainException", [] { throw Described<std::exception>(nullptr); }, "RuntimeException",
     "C++ Exception."},
};

// Each row runs through every TEST_P below: translated directly, with its class removed, thrown
// inside a string build, and thrown inside Contain. A new row is thus checked on each route.
class Translation : public unit::UnitTest,
                    public ::testing::WithParamInterface<TranslationRow> {};

TEST_P(Translation, Direct) {
  Bind(2012.0);
  try {
    GetParam().raise();
  } catch (const std::exception& e) {
    // The handler knows only std::exception, so the translation must find the real type itself;
    // hence the catch by reference, which keeps the derived object whole.
    cocoa::TranslateNativeException(e);
  }
  const auto e = TakePending();
  EXPECT_EQ(e.className, GetParam().hostClass);
  EXPECT_TRUE(e.hasMessage);
  EXPECT_EQ(e.message, GetParam().message);
  EXPECT_EQ(e.messageEncoding, enc::kUTF8);
  EXPECT_EQ(e.errorNumber, 0);
}

TEST_P(Translation, FallsBackWhenTheHostLacksTheClass) {
  Bind(2012.0);
  host.removeClass(GetParam().hostClass);
  try {
    GetParam().raise();
  } catch (const std::exception& e) {
    cocoa::TranslateNativeException(e);
  }
  // For these rows the removed class is the fallback as well, so no exception can be created and
  // none may be pending.
  if (std::string(GetParam().hostClass) == "RuntimeException") {
    EXPECT_FALSE(host.hasPending()) << "no class left to raise";
    return;
  }
  const auto e = TakePending();
  EXPECT_EQ(e.className, "RuntimeException");
  EXPECT_EQ(e.message, GetParam().message);
}

// Thrown by the host from inside the build: REALBuildUnicodeString gives nil
// and the translated exception is pending.
TEST_P(Translation, ThroughTheBoundary) {
  Bind(2012.0);
  const auto raise = GetParam().raise;
  unit::OnCall(Service::REALBuildStringWithEncoding, [raise](int n) {
    // Only the first build fails. The second builds the report's own message, and if it threw too,
    // the exception would arrive without the text compared below.
    if (n == 1) raise();
  });
  EXPECT_EQ(cocoa::REALBuildUnicodeString("abc", 3, enc::kUTF8), nullptr);
  const auto e = TakePending();
  EXPECT_EQ(e.className, GetParam().hostClass);
  EXPECT_EQ(e.message, GetParam().message);
  EXPECT_EQ(host.raisedCount(), 1);
}

TEST_P(Translation, ThroughContain) {
  Bind(2012.0);
  // Same expectation as for the string boundary, but with no host call in the body: Contain alone
  // must catch and report.
  cocoa::Contain([] { GetParam().raise(); });
  const auto e = TakePending();
  EXPECT_EQ(e.className, GetParam().hostClass);
  EXPECT_EQ(e.message, GetParam().message);
}

// Test names come from the name column, so each must be unique and consist of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, Translation, ::testing::ValuesIn(kTranslations),
                         [](const auto& info) { return std::string(info.param.name); });

using Boundary = unit::UnitTest;

// The text of a plain std::bad_alloc depends on the C++ library, so the expected message is
// derived from it. If what() gives "std::bad_alloc", the result is "Failed to allocate memory:
// std::bad_alloc"; if it is empty, the sentence ends in a full stop.
TEST_F(Boundary, ImplementationDescriptionIsUsed) {
  Bind(2012.0);
  const std::bad_alloc probe;
  const std::string want = std::string("Failed to allocate memory") +
                           (probe.what()[0] != '\0' ? std::string(": ") + probe.what() : ".");
  cocoa::TranslateNativeException(probe);
  EXPECT_EQ(TakePending().message, want);
}

TEST_F(Boundary, UnnamedExceptionTracedWhenOn) {
  Bind(2012.0);
  for (bool trace : {false, true}) {
    fakeplatform::Reset();
    // Starts the spy afresh, so that the call number n begins at 1 again and the hook also fires
    // in the second round.
    unit::ResetSpy();
    SetTrace(trace);
    unit::OnCall(Service::REALBuildStringWithEncoding, [](int n) {
      // An int has no what(), so the report uses a fixed sentence. As above, only the first build
      // throws, which leaves the second free to carry that sentence.
      if (n == 1) throw 42;
    });
    EXPECT_EQ(cocoa::REALBuildUnicodeString("abc", 3, enc::kUTF8), nullptr);
    const auto e = TakePending();
    EXPECT_EQ(e.className, "RuntimeException");
    EXPECT_EQ(e.message, "Sorry, but there was an unnamed C++ Exception.");
    EXPECT_EQ(e.errorNumber, 0);
    // One line when tracing is on, an empty list when it is off. The host exception is the same
    // either way; only the trace differs.
    const std::vector<std::string> lines(trace ? 1 : 0, "QVX Debug: Unnamed C++ Exception.");
    EXPECT_EQ(fakeplatform::Lines(), lines);
  }
}

// Pairs a kind of exception thrown by the fake host with the class that must be pending. No
// message is listed, because in the test that uses these rows no message can be built.
struct HostThrowRow {
  fakehost::Throw kind;
  const char* hostClass;
};
const HostThrowRow kHostThrows[] = {
    {fakehost::Throw::BadAlloc, "OutOfMemoryException"},
    {fakehost::Throw::BadArrayNewLength, "OutOfMemoryException"},
    {fakehost::Throw::RangeError, "OutOfBoundsException"},
    {fakehost::Throw::OutOfRange, "OutOfBoundsException"},
    {fakehost::Throw::OverflowError, "OutOfBoundsException"},
    {fakehost::Throw::UnderflowError, "OutOfBoundsException"},
    {fakehost::Throw::BadCast, "IllegalCastException"},
    {fakehost::Throw::LengthError, "RuntimeException"},
    {fakehost::Throw::RuntimeError, "RuntimeException"},
    {fakehost::Throw::NonStandard, "RuntimeException"},
};

// The fake host's build service throws on every call, so the message that the
// report builds fails in turn: that nested failure is contained, and the
// report goes on with a nil message.
TEST_F(Boundary, HostThrowingOnEveryBuild) {
  for (const HostThrowRow& r : kHostThrows) {
    for (double v : {0.0, 2012.0}) {
      SCOPED_TRACE(::testing::Message() << r.hostClass << " at " << v);
      // Removes the throwing service of the previous row before Bind; clearing the logs sets the
      // raise count back for the check at the end of the round.
      host.resetControls();
      host.clearLogs();
      Bind(v, false);
      // The service that builds strings depends on the version, so the failure has to be planted
      // in the one this host version will use.
      host.throwFrom(v >= 2012.0 ? Service::REALBuildStringWithEncoding : Service::REALBuildString,
                     r.kind, "inside");
      const std::function<cocoa::HostString()> builds[] = {
          [] { return cocoa::REALBuildUnicodeString("abc", 3, enc::kUTF8); },
          [] { return cocoa::CString2RB("abc", enc::kMacRoman); }};
      for (const auto& build : builds) {
        EXPECT_EQ(build(), nullptr);
        const auto e = TakePending();
        EXPECT_EQ(e.className, r.hostClass);
        // The class comes from the first failure, not from the nested one. Losing the message must
        // not lose the exception.
        EXPECT_FALSE(e.hasMessage);
        EXPECT_EQ(e.errorNumber, 0);
      }
      // Two builds, one raise each: the nested failure while building the message raises nothing
      // of its own.
      EXPECT_EQ(host.raisedCount(), 2);
    }
  }
}

// Unlike the previous test, labelling, conversion and even the release of a string throw as well.
// Cleanup itself then fails, and the boundary must still give nil and raise exactly once for each
// row.
TEST_F(Boundary, EveryStringServiceAlwaysThrowing) {
  const Service strings[] = {Service::REALBuildString, Service::REALBuildStringWithEncoding,
                             Service::REALSetStringEncoding, Service::REALConvertString,
                             Service::REALUnlockString};
  // The rows vary version, encoding and length to reach the different ways of building a string.
  // The length passed on is in bytes, four for each code point, so 250 code points make 1000
  // bytes.
  const struct {
    double version;
    uint32_t encoding;
    size_t codePoints;
  } rows[] = {{0.0, enc::kUTF8, 3},   {2012.0, enc::kUTF8, 3},   {0.0, enc::kUTF16, 3},
              {2012.0, enc::kUTF16, 3}, {2012.5, enc::kUTF32, 250}, {2013.0, enc::kUTF32, 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "host " << r.version << " encoding 0x" << std::hex
                                      << r.encoding);
    fakeplatform::Reset();
    host.resetControls();
    host.clearLogs();
    Bind(r.version, false);
    for (Service s : strings) host.throwFrom(s, fakehost::Throw::RuntimeError, "always");
    const std::vector<uint32_t> data(r.codePoints, 0x41);
    EXPECT_EQ(cocoa::REALBuildUnicodeString(data.data(), int64_t(4 * r.codePoints), r.encoding),
              nullptr);
    const auto e = TakePending();
    EXPECT_EQ(e.className, "RuntimeException");
    EXPECT_FALSE(e.hasMessage);
    EXPECT_EQ(host.raisedCount(), 1);
    // One build for the text, one for the report's message, and no more.
    EXPECT_EQ(host.callCount(Service::REALBuildString) +
                  host.callCount(Service::REALBuildStringWithEncoding),
              2);
    // Memory blocks do not depend on the throwing string services, so their count must balance in
    // each row; where no block is used, both sides are zero.
    EXPECT_EQ(fakeplatform::AllocCount(), fakeplatform::ReleaseCount());
  }
}

// Every service of the table throws: what the host calls still returns normally.
TEST_F(Boundary, EveryServiceAlwaysThrowingNothingEscapes) {
  Bind(2012.0, false);
  // Walks the services by number, which relies on the enumerators running from zero without gaps
  // and on this one being the last. A service added after it would not be covered until the bound
  // is moved.
  for (int s = 0; s <= static_cast<int>(Service::RuntimeArrayCreateSingleDimBoundedArray); ++s)
    host.throwFrom(static_cast<Service>(s), fakehost::Throw::RuntimeError, "always");
  unit::FakeObject object;
  object.word(0) = 1;
  cocoa::constructorGuard(static_cast<cocoa::HostObject>(object.get()));
  EXPECT_EQ(cocoa::stubEmptyStringArray(), nullptr);
  EXPECT_EQ(cocoa::stubEmptyVariantArray(), nullptr);
  cocoa::Contain([] { throw std::out_of_range("x"); });
  cocoa::Contain([] { throw 7; });
  // Creating the exception object throws as well, so no report can be completed; the failures end
  // inside the calls above.
  EXPECT_FALSE(host.hasPending());
  EXPECT_EQ(object.word(0), 1u);

  // Puts the module's state back so that the entry point starts afresh, with a registration that
  // throws something other than a standard exception. REALPluginMain is noexcept, so anything that
  // escaped its body would end the whole test program.
  cocoa::ResetModuleState();
  host.throwFrom(Service::RegisterPluginVersion, fakehost::Throw::NonStandard);
  REALPluginMain(&fakehost::Host::Lookup);
  EXPECT_FALSE(host.hasPending());
}

TEST_F(Boundary, NoReportWhileAReportIsUnderWay) {
  Bind(2012.0);
  {
    // The scope marks a report as under way for as long as it lives. Failures inside it are still
    // caught and the build still gives nil, but no second report starts, which keeps a failing
    // host from causing endless reports.
    cocoa::ReportScope scope;
    EXPECT_TRUE(cocoa::ReportScope::active());
    cocoa::Contain([] { throw std::runtime_error("nested"); });
    unit::OnCall(Service::REALBuildStringWithEncoding, [](int) { throw std::bad_alloc(); });
    EXPECT_EQ(cocoa::REALBuildUnicodeString("abc", 3, enc::kUTF8), nullptr);
  }
  // Leaving the block ends the mark; if it stayed set, later failures would go unreported.
  EXPECT_FALSE(cocoa::ReportScope::active());
  EXPECT_FALSE(host.hasPending());
  // Not even an attempt is made to create an exception object, so the report is skipped at the
  // start and does not merely fail on the way.
  EXPECT_EQ(host.callCount(Service::PluginNewInstance), 0);
}

// On success Contain costs no host call, and the body runs exactly once.
TEST_F(Boundary, ContainRunsTheBodyAndRaisesNothingWhenItSucceeds) {
  Bind(2012.0);
  int runs = 0;
  cocoa::Contain([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(host.calls().empty());
}

// The block of the UTF-32 path is released while the exception travels, so
// before the handler makes its first host call.
TEST_F(Boundary, GlobalBlockReleasedBeforeTheHandlerRuns) {
  for (double v : {0.0, 2012.5}) {
    SCOPED_TRACE(v);
    fakeplatform::Reset();
    unit::ResetSpy();
    Bind(v);
    const Service build = v >= 2012.0 ? Service::REALBuildStringWithEncoding
                                      : Service::REALBuildString;
    unit::OnCall(build, [](int n) {
      if (n == 1) throw std::bad_alloc();
    });
    // 200 code points of four bytes each make the 800 bytes passed below. The block asked for is
    // 802 bytes, two more than the text.
    const std::vector<uint32_t> data(200, 0x1F600);
    EXPECT_EQ(cocoa::REALBuildUnicodeString(data.data(), 800, enc::kUTF32), nullptr);
    EXPECT_EQ(fakeplatform::AllocSizes(), std::vector<size_t>{802});
    EXPECT_EQ(fakeplatform::ReleaseCount(), 1);
    const auto& log = unit::SpyLog();
    // The first entry is the failing build and at least one call of the report must follow it;
    // otherwise the loop below would check nothing.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].blockReleasesBefore, 0);  // the failing build, block held
    // Each call after the failure belongs to the handler, so by then the block's single release
    // must already have been counted.
    for (size_t i = 1; i < log.size(); ++i)
      EXPECT_EQ(log[i].blockReleasesBefore, 1) << fakehost::ServiceName(log[i].service);
    const auto e = TakePending();
    EXPECT_EQ(e.className, "OutOfMemoryException");
    // rfind with position 0 tests only whether the message starts with this text; the rest depends
    // on the library's description of std::bad_alloc.
    EXPECT_EQ(e.message.rfind("Failed to allocate memory", 0), 0u);
  }
}

// Strings that the body holds are released on the way out as well.
TEST_F(Boundary, IntermediateStringReleasedWhenConversionThrows) {
  const struct {
    double version;
    uint32_t encoding;
    size_t codePoints;
  } rows[] = {{2011.5, enc::kUTF16, 2}, {2012.0, enc::kUTF16, 2}, {2011.5, enc::kUTF32, 2},
              {2012.5, enc::kUTF32, 300}, {2013.0, enc::kUTF32, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "host " << r.version << " encoding 0x" << std::hex
                                      << r.encoding);
    fakeplatform::Reset();
    unit::ResetSpy();
    Bind(r.version);
    // Conversion fails on each call, yet the report's message still arrives whole, because
    // building it needs no conversion.
    unit::OnCall(Service::REALConvertString, [](int) { throw std::runtime_error("convert"); });
    const std::vector<uint32_t> data(r.codePoints, 0x41);
    EXPECT_EQ(cocoa::REALBuildUnicodeString(data.data(), int64_t(4 * r.codePoints), r.encoding),
              nullptr);
    const auto e = TakePending();
    EXPECT_EQ(e.message, "C++ Exception: convert");
    // The first logged call built the string that was to be converted, so its result is the handle
    // to follow through the log. at() fails the test with an exception if the log is empty.
    const void* intermediate = unit::SpyLog().at(0).result;
    int unlocks = 0;
    for (const unit::SpyCall& c : unit::SpyLog())
      unlocks += c.service == Service::REALUnlockString && c.data == intermediate;
    EXPECT_EQ(unlocks, 1) << "the intermediate string was not released";
    std::string report;
    EXPECT_TRUE(host.balanced(&report)) << report;
  }
}

// Version 2011.5 labels in a separate step, so a failure there happens while the new string is
// already held. Only the first labelling throws, since the report's message has to be labelled
// too.
TEST_F(Boundary, BuiltStringReleasedWhenLabellingThrows) {
  Bind(2011.5);
  unit::OnCall(Service::REALSetStringEncoding, [](int n) {
    if (n == 1) throw std::runtime_error("label");
  });
  EXPECT_EQ(cocoa::REALBuildUnicodeString("abc", 3, enc::kUTF8), nullptr);
  const auto e = TakePending();
  EXPECT_EQ(e.message, "C++ Exception: label");
  // The fixture checks that every handle was released.
}

// The host fails again while the boundary reports the first failure: the
// boundary still gives nil, lets nothing out, and leaves nothing unreleased.
TEST_F(Boundary, HostFailureWhileReportingStaysInside) {
  Bind(2012.0);
  // Two failures in a row: the first build throws, the report builds its message with the second,
  // and then its first request for an exception object throws while that message is held.
  unit::OnCall(Service::REALBuildStringWithEncoding, [](int n) {
    if (n == 1) throw std::bad_alloc();
  });
  unit::OnCall(Service::PluginNewInstance, [](int n) {
    if (n == 1) throw std::runtime_error("no instance");
  });
  cocoa::HostString s = nullptr;
  bool escaped = false;
  try {
    s = cocoa::REALBuildUnicodeString("abc", 3, enc::kUTF8);
  } catch (...) {
    // Catching here turns an escape into a named failure and lets the test go on to its remaining
    // checks.
    escaped = true;
  }
  EXPECT_FALSE(escaped) << "an exception left REALBuildUnicodeString";
  EXPECT_EQ(s, nullptr);
  // Whether the report still manages to raise after the second failure is left open. A pending
  // exception is taken so that it does not count as unreleased.
  if (host.hasPending()) host.takePending();
  // The fixture checks that every handle was released.
}

// Raising holds a message and an exception object; a host service that
// throws meanwhile must not leave them unreleased.
TEST_F(Raise, NothingHeldWhenTheHostThrowsWhileRaising) {
  Bind(2012.0, false);
  // Setting the message comes after the string is built and the object created, so both are held
  // when this throws, and the raise that would follow is never reached.
  host.throwFrom(Service::REALSetPropValueString, fakehost::Throw::RuntimeError, "set");
  unit::FakeObject object;
  object.word(0) = 1;
  cocoa::constructorGuard(static_cast<cocoa::HostObject>(object.get()));
  EXPECT_FALSE(host.hasPending());
  // The fixture checks that every handle was released.
}

}  // namespace
