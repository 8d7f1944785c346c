// The members with a behaviour beyond a constant: the constructor guard, the
// save panel's accessory-view holder, the observer's class-wide switch, the
// font panel's "Destructor" and the color panel's silent trace points.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace conformance {
namespace {

using fakehost::Host;
using fakehost::Service;
using testhost::IntArg;
using testhost::ResultClass;

// The guard's message as the host must receive it; the match is on the whole text, final full stop
// included.
constexpr const char* kTooOften = "Constructor called too often. Object is already initialized.";

// Passes ready-made arguments straight on, without deriving them from a declaration, so a test can
// choose the exact object, parameter and value. With the default result class None the returned
// number has no meaning and callers drop it.
uint64_t CallWith(uint64_t fn, Host& host, std::vector<testhost::Arg> args,
                  ResultClass result = ResultClass::None) {
  ArgList list(host);
  for (const auto& a : args) list.raw(a);
  return Call(fn, list, result);
}

// Widens a pointer to the 64-bit form in which data words, arguments and results are compared
// here.
uint64_t Ptr(void* p) { return reinterpret_cast<uint64_t>(p); }

// Belongs at the end of a test, after the objects it created have been released; a reference still
// held would count as an imbalance. The host fills the report, which is printed only on failure.
void ExpectBalanced(Host& host) {
  std::string report;
  EXPECT_TRUE(host.balanced(&report)) << report;
}

// --- "Constructor" --------------------------------------------------------------

struct GuardCase {
  const char* label;
  const char* cls;
  std::vector<const char*> removed;  // exception classes the host lacks
  // Without a value, Session::start withholds REALGetRBVersion, so the module starts with no
  // version at all, which is a different case from a low one.
  std::optional<double> version;
  const char* raised;  // class of the exception raised once word 0 is set; nullptr: none
};

// The font manager rows walk the fallback: UnsupportedOperationException first, RuntimeException
// if the host lacks that, and no exception if it lacks both. The open panel expects silence
// although both classes exist, so its null has another cause than the row with both classes
// removed.
const GuardCase kGuardCases[] = {
    {"FontManagerHandle", "NSFontManagerQVX", {}, kCurrentHost, "UnsupportedOperationException"},
    {"FontManagerOldHost", "NSFontManagerQVX", {}, std::nullopt,
     "UnsupportedOperationException"},
    {"FontManagerNoUnsupportedClass", "NSFontManagerQVX", {"UnsupportedOperationException"},
     kCurrentHost, "RuntimeException"},
    {"FontManagerNoExceptionClass", "NSFontManagerQVX",
     {"UnsupportedOperationException", "RuntimeException"}, kCurrentHost, nullptr},
    {"SavePanel", "NSSavePanelQVX", {}, kCurrentHost, "UnsupportedOperationException"},
    {"FontPanel", "NSFontPanelQVX", {}, kCurrentHost, "UnsupportedOperationException"},
    {"ColorPanel", "NSColorPanelQVX", {}, kCurrentHost, "UnsupportedOperationException"},
    {"Alert", "NSAlertQVX", {}, kCurrentHost, "UnsupportedOperationException"},
    {"OpenPanelNeverRaises", "NSOpenPanelQVX", {}, kCurrentHost, nullptr},
};

void PrintTo(const GuardCase& g, std::ostream* os) { *os << g.label; }

class Guard : public ::testing::TestWithParam<GuardCase> {};

// Calls the same constructor three times on one object, with word 0 at 0, then 42, then 0 again.
// Only the middle call may raise, which ties the guard to the present content of the word and not
// to a count of earlier calls.
TEST_P(Guard, RaisesOnlyWhileTheObjectHoldsAHandle) {
  const GuardCase& g = GetParam();
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(g.version));
  Host& host = s.host();
  // The classes go after start-up but before the constructor runs. The guard has to look for them
  // when it raises, because the log cleared before that call must show the attempts.
  for (const char* c : g.removed) host.removeClass(c);
  uint64_t ctor = s.method(g.cls, "Constructor").function;
  void* object = host.createObject(g.cls);
  // dataSize is in bytes and a word is 8 of them, so a size of 40 would give words 0 to 4. At
  // least one is needed, since the test writes word 0.
  const size_t words = host.object(object).dataSize / 8;
  ASSERT_GE(words, 1u);

  host.clearLogs();
  CallWith(ctor, host, {IntArg(Ptr(object))});
  EXPECT_FALSE(host.hasPending()) << "raised on a new object";
  EXPECT_TRUE(host.calls().empty());

  // The host stores a handle: the font manager's Handle (parameter 0), or
  // the sibling module's word 0 of NSPanelQVX's data.
  Word(object, 0) = 42;
  host.clearLogs();
  CallWith(ctor, host, {IntArg(Ptr(object))});
  if (g.raised) {
    EXPECT_EQ(host.raisedCount(), 1);
    // Takes the exception out of the host, so that the check after the third call sees only what
    // that call raised.
    auto e = host.takePending();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->className, g.raised);
    EXPECT_TRUE(e->hasMessage);
    EXPECT_EQ(e->message, kTooOften);
    EXPECT_EQ(e->messageEncoding, fakehost::enc::kUTF8);
    EXPECT_TRUE(e->hasErrorNumber);
    EXPECT_EQ(e->errorNumber, 0);
  } else {
    EXPECT_FALSE(host.hasPending());
    EXPECT_EQ(host.raisedCount(), 0);
    // Two ways to end up without an exception. With no class removed, the constructor has no guard
    // and must not touch the host; with both removed, the guard tries PluginNewInstance once per
    // class, two calls, and gives up before RuntimeRaiseException.
    if (g.removed.empty()) {
      EXPECT_TRUE(host.calls().empty());
    } else {  // both classes asked for, nothing raised
      EXPECT_EQ(host.callCount(Service::PluginNewInstance), 2);
      EXPECT_EQ(host.callCount(Service::RuntimeRaiseException), 0);
    }
  }
  EXPECT_EQ(Word(object, 0), 42u) << "the handle was changed";
  // The remaining words were zero in the new object and must still be, so the guard reads the data
  // without leaving a mark of its own in it.
  for (size_t w = 1; w < words; ++w) EXPECT_EQ(Word(object, w), 0u) << "word " << w;

  // If the guard kept a flag from the call that raised, this third call would raise too.
  Word(object, 0) = 0;
  host.clearLogs();
  CallWith(ctor, host, {IntArg(Ptr(object))});
  EXPECT_FALSE(host.hasPending()) << "raised after the handle went back to 0";
  EXPECT_TRUE(host.calls().empty());
  host.releaseObject(object);
  ExpectBalanced(host);
}

INSTANTIATE_TEST_SUITE_P(Constructor, Guard, ::testing::ValuesIn(kGuardCases),
                         [](const auto& info) { return std::string(info.param.label); });

// All ones in both accessor slots means there is no function to call: the host reads and writes
// the data itself at offset `parameter`. Offset 0 and a size of at least 8 bytes make Handle the
// same storage as the word 0 that the guard tests.
TEST(FontManagerHandle, IsWordZeroOfTheInstanceData) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  const auto& handle = s.property("NSFontManagerQVX", "Handle");
  EXPECT_EQ(handle.getter, fakehost::kAllOnes);
  EXPECT_EQ(handle.setter, fakehost::kAllOnes);
  EXPECT_EQ(handle.parameter, 0);
  EXPECT_GE(s.cls("NSFontManagerQVX").dataSize, 8u);
}

// --- accessoryView of the save panel (and of the open panel, which inherits it) ------

// An instance property's getter, in the host's form: (object, parameter).
uint64_t Get(const fakehost::RawProperty& prop, Host& host, void* object) {
  return CallWith(prop.getter, host, {IntArg(Ptr(object)), IntArg(prop.parameter)},
                  ResultClass::Word);
}

class AccessoryView : public ::testing::TestWithParam<const char*> {};

TEST_P(AccessoryView, LendsTheHeldViewAndReleasesItOnTheFirstAssignment) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  Host& host = s.host();
  // The record comes from the save panel even when the object is an open panel, so both classes
  // must keep the held view in the same place, word 4, which is byte 32 of the data.
  const auto& prop = s.property("NSSavePanelQVX", "accessoryView");
  void* panel = host.createObject(GetParam());
  void* view = host.createObject("NSAlertQVX");
  void* assigned = host.createObject("NSAlertQVX");
  Word(panel, 4) = Ptr(view);  // the holder owns the reference createObject gave

  // Reads twice to show that lending does not empty the holder. In each pass the count goes from 1
  // to 2 through the one REALLockObject call, and releasing the caller's reference brings it back
  // to 1 for the next pass.
  for (int get = 0; get < 2; ++get) {
    host.clearLogs();
    EXPECT_EQ(Get(prop, host, panel), Ptr(view));
    EXPECT_EQ(host.callCount(Service::REALLockObject), 1);
    EXPECT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.object(view).refs, 2) << "the caller's reference";
    host.releaseObject(view);
    EXPECT_EQ(Word(panel, 4), Ptr(view));
  }

  host.clearLogs();
  // Assigning drops the holder's reference and stores nothing: the view goes from 1 reference to 0
  // and disappears, word 4 becomes 0, and the new value keeps the single reference it was created
  // with.
  CallWith(prop.setter, host, {IntArg(Ptr(panel)), IntArg(prop.parameter), IntArg(Ptr(assigned))});
  EXPECT_EQ(host.callCount(Service::REALUnlockObject), 1);
  EXPECT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(Word(panel, 4), 0u);
  EXPECT_FALSE(host.isObject(view)) << "the held view was not released";
  EXPECT_EQ(host.object(assigned).refs, 1) << "the assigned value was referenced";

  host.clearLogs();
  // With word 4 already 0 there is nothing left to release. A second REALUnlockObject here would
  // act on a view that no longer exists.
  CallWith(prop.setter, host, {IntArg(Ptr(panel)), IntArg(prop.parameter), IntArg(Ptr(assigned))});
  EXPECT_TRUE(host.calls().empty()) << "the second assignment called the host";
  EXPECT_EQ(Word(panel, 4), 0u);
  EXPECT_EQ(Get(prop, host, panel), 0u);
  EXPECT_TRUE(host.calls().empty());

  host.releaseObject(assigned);
  host.releaseObject(panel);
  ExpectBalanced(host);
}

// Without REALLockObject the getter cannot add a reference for its caller. It must answer nil
// instead of handing out the holder's own reference, and leave the view in word 4 with its count
// at 1.
TEST_P(AccessoryView, AnswersNilWithoutREALLockObject) {
  Session s;
  // Withheld before start, so that neither a look-up during start-up nor a later one can find the
  // service.
  s.host().withhold(Service::REALLockObject);
  ASSERT_NO_FATAL_FAILURE(s.start());
  Host& host = s.host();
  const auto& prop = s.property("NSSavePanelQVX", "accessoryView");
  void* panel = host.createObject(GetParam());
  void* view = host.createObject("NSAlertQVX");
  Word(panel, 4) = Ptr(view);

  EXPECT_EQ(Get(prop, host, panel), 0u);
  EXPECT_EQ(host.object(view).refs, 1);
  EXPECT_EQ(Word(panel, 4), Ptr(view));

  // Releasing does not depend on the missing service: assigning nil still frees the held view.
  CallWith(prop.setter, host, {IntArg(Ptr(panel)), IntArg(prop.parameter), IntArg(0)});
  EXPECT_FALSE(host.isObject(view));
  host.releaseObject(panel);
  ExpectBalanced(host);
}

// What another thread does with the same panel while the getter adds the
// caller's reference: the look-up below hands out a REALLockObject that runs
// `g_meanwhile` once before it adds the reference, as a thread preempted
// there would see it.
std::function<void()> g_meanwhile;

// The callback is taken out of the global before it runs, so a nested REALLockObject call would go
// straight to the real function instead of running it again. At that moment the view still has
// only the holder's reference.
void* InterruptingLockObject(void* object) {
  if (auto run = std::exchange(g_meanwhile, nullptr)) run();
  // Fetches the host's own function by name, so the call is still counted in the host's log.
  auto real = reinterpret_cast<void* (*)(void*)>(Host::Lookup("REALLockObject"));
  return real(object);
}

// Replaces one service and passes the other names on, so the module starts and registers as usual.
void* InterruptingLookup(const char* name) {
  if (std::string(name) == "REALLockObject")
    return reinterpret_cast<void*>(&InterruptingLockObject);
  return Host::Lookup(name);
}

struct Meanwhile {
  const char* label;
  bool assign;         // the other thread assigns accessoryView; otherwise it reads it
  uint64_t wordAfter;  // 0, or 1 for the view
};

// In both rows the view starts with 1 reference and the getter raises it to 2. After an assignment
// the getter finds the view no longer wanted and drops the holder's reference, 2 to 1, leaving
// word 4 at 0. After a mere read it puts the view back, and both references stay.
const Meanwhile kMeanwhile[] = {
    {"AssignmentIsReleasedOnceByTheLender", true, 0},
    {"SecondReaderGetsNilAndTheViewStays", false, 1},
};

class AccessoryViewMeanwhile : public ::testing::TestWithParam<Meanwhile> {};

// Runs the second access inside the first getter's call to REALLockObject, on the same thread,
// which makes the interleaving repeatable. The getter must have taken the view out of word 4
// before that call, so that the other access finds nothing to release or lend.
TEST_P(AccessoryViewMeanwhile, NoViewIsReleasedUnderTheGettersFeet) {
  const Meanwhile& c = GetParam();
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(kCurrentHost, &InterruptingLookup));
  Host& host = s.host();
  const auto& prop = s.property("NSSavePanelQVX", "accessoryView");
  void* panel = host.createObject("NSSavePanelQVX");
  void* view = host.createObject("NSAlertQVX");
  Word(panel, 4) = Ptr(view);  // the holder's reference

  // Start values that no passing run can leave behind: both are compared with 0 later, so a
  // callback that did not run cannot look like a success.
  uint64_t inner = ~uint64_t{0};
  int innerCalls = -1;
  // Captures locals by reference, which holds because the callback runs inside the Get call below
  // and is gone from the global by then.
  g_meanwhile = [&] {
    EXPECT_NE(Word(panel, 4), Ptr(view)) << "the view is in the word while it is lent out";
    // Counts host calls by difference, because the outer getter shares the same log.
    size_t before = host.calls().size();
    if (c.assign) {
      CallWith(prop.setter, host, {IntArg(Ptr(panel)), IntArg(prop.parameter), IntArg(0)});
    } else {
      inner = Get(prop, host, panel);
    }
    innerCalls = static_cast<int>(host.calls().size() - before);
    EXPECT_TRUE(host.isObject(view)) << "released while the getter was adding a reference";
  };
  host.clearLogs();
  EXPECT_EQ(Get(prop, host, panel), Ptr(view));
  // An empty global proves that the interruption took place; otherwise the checks below would
  // describe an undisturbed read.
  EXPECT_EQ(g_meanwhile, nullptr) << "the getter did not call REALLockObject";
  EXPECT_EQ(innerCalls, 0) << "the other thread's call reached the host";
  if (!c.assign) {
    EXPECT_EQ(inner, 0u) << "the second reader got the view while it was lent out";
  }
  EXPECT_EQ(Word(panel, 4), c.wordAfter ? Ptr(view) : 0u);
  EXPECT_EQ(host.callCount(Service::REALLockObject), 1);
  // The assignment itself made no host call, so the single release in that case comes from the
  // getter once it has added the caller's reference.
  EXPECT_EQ(host.callCount(Service::REALUnlockObject), c.assign ? 1 : 0);
  // Fatal, because the next check reads the reference count of this object.
  ASSERT_TRUE(host.isObject(view));
  EXPECT_EQ(host.object(view).refs, c.assign ? 1 : 2) << "the caller's reference, and the holder's";
  host.releaseObject(view);  // the caller's
  // After a read the holder still has its reference, and assigning nil drops it. After an
  // assignment the caller's release above was the last one.
  if (!c.assign)
    CallWith(prop.setter, host, {IntArg(Ptr(panel)), IntArg(prop.parameter), IntArg(0)});
  EXPECT_FALSE(host.isObject(view));
  host.releaseObject(panel);
  ExpectBalanced(host);
}

INSTANTIATE_TEST_SUITE_P(Interleavings, AccessoryViewMeanwhile, ::testing::ValuesIn(kMeanwhile),
                         [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(Panels, AccessoryView,
                         ::testing::Values("NSSavePanelQVX", "NSOpenPanelQVX"),
                         [](const auto& info) { return std::string(info.param); });

// --- the observer's shared Enabled ---------------------------------------------------

TEST(ObserverEnabled, KeepsOneValueForTheWholeClass) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  Host& host = s.host();
  const auto& prop = s.sharedProperty("NSSavePanelObserverQVX", "Enabled");
  // Shared accessors take no object argument. Only the low byte of a Boolean result counts, so the
  // mask removes whatever the rest of the register holds.
  auto get = [&] { return CallWith(prop.getter, host, {}, ResultClass::Word) & 0xFF; };
  auto set = [&](uint64_t value) { CallWith(prop.setter, host, {IntArg(value)}); };
  host.clearLogs();

  EXPECT_EQ(get(), 0u) << "true at load";
  set(testhost::kGarbageTrue);
  // A stored true must read back as exactly 1, not just as some non-zero byte.
  EXPECT_EQ(get(), 1u);
  // Creating and releasing instances while the switch is true would expose a value kept per object
  // or reset by an object's set-up or clean-up.
  void* a = host.createObject("NSSavePanelObserverQVX");
  void* b = host.createObject("NSSavePanelObserverQVX");
  EXPECT_EQ(get(), 1u);
  host.releaseObject(a);
  host.releaseObject(b);
  EXPECT_EQ(get(), 1u) << "objects coming and going changed it";
  set(testhost::kGarbageFalse);
  EXPECT_EQ(get(), 0u);
  set(testhost::kGarbageTrue);
  EXPECT_EQ(get(), 1u);

  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(host.raisedCount(), 0);
  ExpectBalanced(host);

  Session fresh;  // a new load starts false again
  ASSERT_NO_FATAL_FAILURE(fresh.start());
  // The first session is still in scope with its switch left true, so the new one must have state
  // of its own.
  const auto& again = fresh.sharedProperty("NSSavePanelObserverQVX", "Enabled");
  EXPECT_EQ(CallWith(again.getter, fresh.host(), {}, ResultClass::Word) & 0xFF, 0u);
}

// --- the font panel's "Destructor" ---------------------------------------------------

TEST(FontPanelDestructor, ReturnsWithoutEffect) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  Host& host = s.host();
  uint64_t destructor = s.method("NSFontPanelQVX", "Destructor").function;
  uint64_t exists = s.sharedMethod("NSFontPanelQVX", "sharedFontPanelExists as boolean").function;
  uint64_t shared = s.sharedMethod("NSFontPanelQVX", "sharedFontPanel as NSFontPanelQVX").function;
  void* a = host.createObject("NSFontPanelQVX");
  void* b = host.createObject("NSFontPanelQVX");
  host.clearLogs();
  // Panel a comes round twice, so a second Destructor call on the same object is covered as well.
  for (void* panel : {a, b, a}) {
    CallWith(destructor, host, {IntArg(Ptr(panel))});
    ASSERT_TRUE(host.isObject(panel));
    EXPECT_EQ(host.object(panel).refs, 1) << "the panel was released";
    // The shared members are asked after each call, to show that the Destructor leaves their
    // answers at false and nil. The first is a Boolean and needs the mask; the second is a handle
    // and is compared whole.
    EXPECT_EQ(CallWith(exists, host, {}, ResultClass::Word) & 0xFF, 0u);
    EXPECT_EQ(CallWith(shared, host, {}, ResultClass::Word), 0u);
  }
  EXPECT_TRUE(host.calls().empty());
  host.releaseObject(a);
  host.releaseObject(b);
  ExpectBalanced(host);
}

// --- the color panel's trace points, switched off -----------------------------------

TEST(DebugOutput, TheCaptureSeesALine) {
  // Gives the silence test below its meaning: an empty capture proves something only if the
  // capture does see a line that is written.
  DebugCapture capture;
  EmitDebugLine("QVX Debug: probe");
  EXPECT_EQ(capture.text(), "QVX Debug: probe");
}

TEST(ColorPanelTrace, StaysSilentWhileTheSwitchIsOff) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  Host& host = s.host();
  uint64_t setColor =
      s.method("NSColorPanelQVX",
               "SetColor(red as single, green as single, blue as single, alpha as single)")
          .function;
  uint64_t ctor = s.method("NSColorPanelQVX", "Constructor").function;
  const auto& colorValue = s.property("NSColorPanelQVX", "ColorValue");
  // Opened after start-up, so only output from the three members called in the loop can land in
  // it.
  DebugCapture capture;
  host.clearLogs();
  for (int i = 0; i < 3; ++i) {
    void* panel = host.createObject("NSColorPanelQVX");
    CallWith(setColor, host,
             {IntArg(Ptr(panel)), testhost::SingleArg(0.25f), testhost::SingleArg(0.5f),
              testhost::SingleArg(0.75f), testhost::SingleArg(1.0f)});
    CallWith(colorValue.setter, host,
             {IntArg(Ptr(panel)), IntArg(colorValue.parameter), IntArg(0x00FF0000)});
    // Nothing has stored a handle in this panel, so the constructor's guard must stay quiet too
    // and leave no pending exception.
    CallWith(ctor, host, {IntArg(Ptr(panel))});
    host.releaseObject(panel);
  }
  EXPECT_EQ(capture.text(), "");
  EXPECT_TRUE(host.calls().empty());
  EXPECT_FALSE(host.hasPending());
  ExpectBalanced(host);
}

}  // namespace
}  // namespace conformance
