// The fault matrix: start-up, every member of every registered class, the
// constructor guard and the save panel's accessory view, each with one host
// service withheld, answering nil or throwing. Every call must come back
// normally with its neutral answer, raise what the failure rules say, and
// leave the references balanced.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_support.h"
#include "sweep.h"

namespace conformance {
namespace {

using fakehost::Host;
using fakehost::PendingException;
using fakehost::Service;
using fakehost::Throw;
using testhost::IntArg;
using testhost::ResultClass;

constexpr double kOldHost = 2011.5;

struct MatrixCase {
  std::string label;
  double version;
  Fault fault;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.label; }

// The host version that the module works with: none when the fault takes
// REALGetRBVersion away (withheld, answering 0.0 or throwing).
double Effective(const MatrixCase& c) {
  return c.fault.hits(Service::REALGetRBVersion) ? 0.0 : c.version;
}

uint32_t Ladder(double v) {
  if (v >= 2013.04) return 13;
  if (v >= 2013.03) return 12;
  if (v >= 2013.0) return 11;
  if (v >= 2012.0) return 10;
  return 9;
}

// --- What a raise must look like ---------------------------------------------------

struct WantRaise {
  std::string className;
  std::optional<std::string> message;  // none: a nil "Message"
  bool errorNumber = true;             // "ErrorNumber" set (to 0)
  bool utf8 = true;                    // the message is labelled UTF-8
};

void ExpectRaise(const PendingException& got, const WantRaise& want) {
  EXPECT_EQ(got.className, want.className);
  EXPECT_EQ(got.hasMessage, want.message.has_value());
  if (want.message && got.hasMessage) {
    EXPECT_EQ(got.message, *want.message);
    EXPECT_EQ(got.messageEncoding == fakehost::enc::kUTF8, want.utf8)
        << "encoding " << std::hex << got.messageEncoding;
  }
  EXPECT_EQ(got.hasErrorNumber, want.errorNumber);
  if (got.hasErrorNumber) {
    EXPECT_EQ(got.errorNumber, 0);
  }
}

void ExpectRaises(const std::vector<PendingException>& got, const std::vector<WantRaise>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("raise #" + std::to_string(i + 1));
    ExpectRaise(got[i], want[i]);
  }
}

// Where the outcome is the module's own choice, only the form is checked:
// classes the module names, "ErrorNumber" 0.
void ExpectSaneRaises(const std::vector<PendingException>& got) {
  static const std::vector<std::string> known = {
      "RuntimeException", "UnsupportedOperationException", "OutOfMemoryException",
      "OutOfBoundsException", "IllegalCastException"};
  for (const PendingException& e : got) {
    EXPECT_NE(std::find(known.begin(), known.end(), e.className), known.end()) << e.className;
    if (e.hasErrorNumber) {
      EXPECT_EQ(e.errorNumber, 0);
    }
  }
}

bool Throwing(const Fault& f) { return f.mode == Mode::Throws || f.mode == Mode::ThrowsOnce; }

// The translated exception of a throwing service, with its message built.
WantRaise TranslatedRaise(const Fault& f) {
  Raised t = Translated(f.kind, f.what);
  return {t.className, t.message};
}

// What a member raises when the one service it calls throws: the boundary
// around it reports the translation.
std::vector<WantRaise> MemberRaises(const Fault& f, Service used) {
  if (!Throwing(f) || !f.hits(used)) return {};
  return {TranslatedRaise(f)};
}

// The services that build the guard's message inside the failure boundary.
std::vector<Service> MessageServices(bool newStrings) {
  if (newStrings) return {Service::REALBuildStringWithEncoding};
  return {Service::REALBuildString, Service::REALSetStringEncoding};
}

// The raises of "Constructor" on an object that holds a handle; none when
// the outcome is the module's own choice (a service of the raise itself throws).
// A service that throws once is spent after the first guard.
std::optional<std::vector<WantRaise>> GuardRaises(const Fault& f, bool newStrings, bool spent) {
  WantRaise guard{"UnsupportedOperationException", kTooOften};
  if (spent && f.mode == Mode::ThrowsOnce) return std::vector<WantRaise>{guard};
  const Service build = newStrings ? Service::REALBuildStringWithEncoding
                                   : Service::REALBuildString;
  if (Throwing(f)) {
    const auto msg = MessageServices(newStrings);
    if (std::find(msg.begin(), msg.end(), *f.service) != msg.end()) {
      // The build fails: the boundary raises the translation (whose own
      // message fails too while the service keeps throwing), then the guard
      // raises with a nil message.
      WantRaise first = TranslatedRaise(f);
      if (f.mode == Mode::Throws) first.message.reset();
      return std::vector<WantRaise>{first, {"UnsupportedOperationException", std::nullopt}};
    }
    for (Service s : {Service::PluginNewInstance, Service::REALSetPropValueString,
                      Service::REALSetPropValueInteger, Service::RuntimeRaiseException,
                      Service::REALUnlockObject, Service::REALUnlockString})
      if (f.hits(s)) return std::nullopt;
    return std::vector<WantRaise>{guard};
  }
  if (f.hits(Service::PluginNewInstance) || f.hits(Service::RuntimeRaiseException))
    return std::vector<WantRaise>{};
  if (f.hits(build) || f.hits(Service::REALSetPropValueString)) guard.message.reset();
  if (!newStrings && f.hits(Service::REALSetStringEncoding)) guard.utf8 = false;
  if (f.hits(Service::REALSetPropValueInteger)) guard.errorNumber = false;
  return std::vector<WantRaise>{guard};
}

// --- The sweep over every member ----------------------------------------------------

// The sweep's checks under the fault: every answer neutral and nothing
// raised, but for an array member while the array service fails, which
// answers nil and raises what the service's failure calls for.
class FaultChecks : public SweepChecks {
 public:
  explicit FaultChecks(FaultSession& fs) : fs_(fs), host_(fs.host()), f_(fs.fault()) {}

  void answered(const MemberCall& c) override {
    const auto raised = fs_.takeRaised();
    EXPECT_FALSE(host_.hasPending());
    if (auto type = ArrayElementType(c.want.kind)) return array(c.result, *type, raised);
    EXPECT_TRUE(raised.empty()) << raised.size() << " raised";
    ExpectNeutralAnswer(host_, c);
  }

 private:
  void array(uint64_t r, int32_t type, const std::vector<PendingException>& raised) {
    const Service svc = Service::RuntimeArrayCreateSingleDimBoundedArray;
    void* a = reinterpret_cast<void*>(r);
    if (!f_.hits(svc)) {
      if (ExpectNewEmptyArray(host_, a, type)) host_.releaseArray(a);
      EXPECT_TRUE(raised.empty());
      return;
    }
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(host_.callCount(svc), f_.mode == Mode::Withheld ? 0 : 1);
    ExpectRaises(raised, MemberRaises(f_, svc));
  }

  FaultSession& fs_;
  Host& host_;
  const Fault& f_;
};

// Every member of every registered class, on a new object of the class;
// returns the number of calls.
int SweepEveryClass(FaultSession& fs) {
  FaultChecks checks(fs);
  Sweep sweep(fs.session(), checks);
  Host& host = fs.host();
  for (const ExpectedClass& c : ExpectedClasses()) {
    if (!host.findClass(c.name)) continue;
    void* object = host.createObject(c.name);
    if (!object) {
      ADD_FAILURE() << "no object of " << c.name;
      continue;
    }
    sweep.members(c, object);
    host.releaseObject(object);
  }
  return sweep.calls();
}

// --- Scenarios --------------------------------------------------------------------

uint64_t Ptr(void* p) { return reinterpret_cast<uint64_t>(p); }

uint64_t CallWith(uint64_t fn, Host& host, std::vector<testhost::Arg> args,
                  ResultClass result = ResultClass::None) {
  ArgList list(host);
  for (const auto& a : args) list.raw(a);
  return Call(fn, list, result);
}

// "Constructor" of every guarded class, on an object whose word 0 the host
// has set (the font manager's Handle).
void GuardScenario(FaultSession& fs, bool newStrings) {
  Host& host = fs.host();
  bool spent = false;
  for (const ExpectedClass& c : ExpectedClasses()) {
    if (!host.findClass(c.name)) continue;
    for (const ExpectedMethod& m : c.methods) {
      const bool guarded = m.function.kind == Kind::Guard ||
                           (m.function.kind == Kind::Own && m.function.own == own::kColorGuard);
      if (!guarded) continue;
      SCOPED_TRACE(std::string(c.name) + " \"Constructor\" with a handle");
      void* object = host.createObject(c.name);
      Word(object, 0) = 42;
      host.clearLogs();
      CallWith(fs.session().method(c.name, "Constructor").function, host, {IntArg(Ptr(object))});
      const auto raised = fs.takeRaised();
      const auto want = GuardRaises(fs.fault(), newStrings, spent);
      spent = true;
      EXPECT_FALSE(host.hasPending());
      if (want) {
        ExpectRaises(raised, *want);
      } else {
        ExpectSaneRaises(raised);
      }
      EXPECT_EQ(Word(object, 0), 42u);
      Word(object, 0) = 0;
      host.releaseObject(object);
    }
  }
}

// The panel's held view lent by the getter and released by the setter.
// Returns the views, which the module cannot release without REALUnlockObject.
std::vector<void*> AccessoryScenario(FaultSession& fs) {
  Host& host = fs.host();
  const Fault& f = fs.fault();
  std::vector<void*> views;
  if (!host.findClass("NSSavePanelQVX") || !host.findClass("NSAlertQVX")) return views;
  const auto& prop = fs.session().property("NSSavePanelQVX", "accessoryView");
  for (const char* cls : {"NSSavePanelQVX", "NSOpenPanelQVX"}) {
    if (!host.findClass(cls)) continue;
    SCOPED_TRACE(std::string(cls) + " accessoryView");
    void* panel = host.createObject(cls);
    void* view = host.createObject("NSAlertQVX");
    views.push_back(view);
    Word(panel, 4) = Ptr(view);

    const uint64_t got = CallWith(prop.getter, host, {IntArg(Ptr(panel)), IntArg(prop.parameter)},
                                  ResultClass::Word);
    ExpectRaises(fs.takeRaised(), MemberRaises(f, Service::REALLockObject));
    if (f.hits(Service::REALLockObject)) {
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(host.object(view).refs, 1);
    } else {
      EXPECT_EQ(got, Ptr(view));
      EXPECT_EQ(host.object(view).refs, 2) << "the caller's reference";
      host.releaseObject(view);
    }
    EXPECT_EQ(Word(panel, 4), Ptr(view));

    CallWith(prop.setter, host, {IntArg(Ptr(panel)), IntArg(prop.parameter), IntArg(0)});
    const auto raised = fs.takeRaised();
    if (Throwing(f) && f.hits(Service::REALUnlockObject)) {
      ExpectSaneRaises(raised);
    } else {
      EXPECT_TRUE(raised.empty());
    }
    EXPECT_EQ(Word(panel, 4), 0u);
    EXPECT_EQ(host.isObject(view), f.hits(Service::REALUnlockObject));
    EXPECT_FALSE(host.hasPending());
    host.releaseObject(panel);
  }
  return views;
}

// --- The matrix ---------------------------------------------------------------------

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrix, EverythingReturnsNeutrallyAndBalanced) {
  const MatrixCase& c = GetParam();
  const Fault& f = c.fault;
  if (Throwing(f) && !kHostExceptionsReachTheModule) GTEST_SKIP() << kNoHostExceptions;
  FaultSession fs(f);
  ASSERT_NO_FATAL_FAILURE(fs.start(c.version));
  Host& host = fs.host();
  const double v = Effective(c);

  // Start-up: every registration tried, the version from the ladder.
  const bool registered = !f.hits(Service::PluginRegisterClass);
  EXPECT_EQ(host.callCount(Service::PluginRegisterClass), f.mode == Mode::Withheld && !registered
                                                              ? 0
                                                              : 7);
  ASSERT_EQ(host.registrations().size(), registered ? 7u : 0u);
  EXPECT_EQ(host.versionReported(), !f.hits(Service::RegisterPluginVersion));
  if (host.versionReported()) {
    EXPECT_EQ(host.reportedVersion(), static_cast<int32_t>(Ladder(v)));
  }
  for (size_t i = 0; i < host.registrations().size(); ++i) {
    const auto& r = host.registrations()[i];
    EXPECT_EQ(r.name, kMethodCounts[i].name);
    EXPECT_EQ(r.record->version, Ladder(v)) << r.name;
    EXPECT_EQ(r.record->methodCount, v >= 2021.03 ? kMethodCounts[i].full
                                                  : kMethodCounts[i].older) << r.name;
    EXPECT_TRUE(r.problems.empty()) << r.name;
  }
  EXPECT_TRUE(fs.takeRaised().empty()) << "start-up raised";

  const int calls = SweepEveryClass(fs);
  if (registered) {
    EXPECT_GT(calls, 150);
  }
  GuardScenario(fs, v >= 2012.0);
  const auto views = AccessoryScenario(fs);
  fs.giveBack(views);
  fs.expectBalanced();
}

std::string Label(const char* prefix, Service s, double version, const std::string& suffix = "") {
  std::string v = version == kOldHost ? "Old" : "New";
  return std::string(prefix) + fakehost::ServiceName(s) + v + suffix;
}

std::vector<MatrixCase> WithheldCases() {
  std::vector<MatrixCase> out;
  for (double version : {kOldHost, kCurrentHost}) {
    for (Service s : ModuleServices()) {
      out.push_back({Label("", s, version), version, {Mode::Withheld, s, Throw::None, ""}});
    }
    out.push_back({version == kOldHost ? "EveryServiceOld" : "EveryServiceNew", version,
                   {Mode::Withheld, std::nullopt, Throw::None, ""}});
  }
  return out;
}

std::vector<MatrixCase> NilCases() {
  std::vector<MatrixCase> out;
  for (double version : {kOldHost, kCurrentHost})
    for (Service s : {Service::REALBuildString, Service::REALBuildStringWithEncoding,
                      Service::REALConvertString, Service::PluginNewInstance,
                      Service::RuntimeArrayCreateSingleDimBoundedArray,
                      Service::REALSetPropValueString, Service::REALSetPropValueInteger,
                      Service::REALGetRBVersion})
      out.push_back({Label("", s, version), version, {Mode::Nil, s, Throw::None, ""}});
  return out;
}

struct KindName {
  Throw kind;
  const char* name;
};
constexpr KindName kStandardKinds[] = {
    {Throw::BadAlloc, "BadAlloc"},
    {Throw::BadArrayNewLength, "BadArrayNewLength"},
    {Throw::RangeError, "RangeError"},
    {Throw::OutOfRange, "OutOfRange"},
    {Throw::OverflowError, "OverflowError"},
    {Throw::UnderflowError, "UnderflowError"},
    {Throw::BadCast, "BadCast"},
    {Throw::LengthError, "LengthError"},
    {Throw::RuntimeError, "RuntimeError"},
};

// The guard's message build throws on its first call: every translation row,
// with and without a text, and a non-standard exception.
std::vector<MatrixCase> ThrowOnceCases() {
  std::vector<MatrixCase> out;
  for (double version : {kOldHost, kCurrentHost}) {
    for (Service s : MessageServices(version >= 2012.0)) {
      for (const KindName& k : kStandardKinds)
        for (const char* what : {"boom", ""})
          out.push_back({Label("", s, version, std::string(k.name) + (*what ? "Text" : "")),
                         version, {Mode::ThrowsOnce, s, k.kind, what}});
      out.push_back({Label("", s, version, "NonStandard"), version,
                     {Mode::ThrowsOnce, s, Throw::NonStandard, ""}});
    }
  }
  return out;
}

// Each service throws on every call, from start-up on.
std::vector<MatrixCase> ThrowingCases() {
  std::vector<MatrixCase> out;
  for (double version : {kOldHost, kCurrentHost})
    for (Service s : ModuleServices())
      for (const KindName& k : {KindName{Throw::OutOfRange, "OutOfRange"},
                                KindName{Throw::NonStandard, "NonStandard"}}) {
        out.push_back({Label("", s, version, k.name), version,
                       {Mode::Throws, s, k.kind, k.kind == Throw::NonStandard ? "" : "boom"}});
      }
  return out;
}

auto CaseName = [](const auto& info) { return info.param.label; };

INSTANTIATE_TEST_SUITE_P(Withheld, FaultMatrix, ::testing::ValuesIn(WithheldCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(AnswersNil, FaultMatrix, ::testing::ValuesIn(NilCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(ThrowsOnce, FaultMatrix, ::testing::ValuesIn(ThrowOnceCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Throws, FaultMatrix, ::testing::ValuesIn(ThrowingCases()), CaseName);

// The translation table read off one case each, so that a failure names the row.
TEST(Translation, ExpectationsFollowTheRows) {
  EXPECT_EQ(Translated(Throw::RangeError, "boom").className, "OutOfBoundsException");
  EXPECT_EQ(Translated(Throw::RangeError, "boom").message, "C++ reports range error: boom");
  EXPECT_EQ(Translated(Throw::LengthError, "").message, "C++ Exception.");
  EXPECT_EQ(Translated(Throw::NonStandard, "").message,
            "Sorry, but there was an unnamed C++ Exception.");
}

}  // namespace
}  // namespace conformance
