// The fake host checked on its own: conversions, accounting, per-service
// controls, registry validation and object layout.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "fakehost/fake_host.h"
#include "fakehost/module.h"

namespace fakehost {
namespace {

using BuildFn = void* (*)(const void*, int32_t);
using BuildEncFn = void* (*)(const void*, int32_t, uint32_t);
using ConvertFn = void* (*)(void*, uint32_t);
using UnlockFn = void (*)(void*);
using LockFn = void* (*)(void*);
using NewInstanceFn = void* (*)(const char*);
using SetStringFn = uint8_t (*)(void*, const char*, void*);
using SetIntegerFn = uint8_t (*)(void*, const char*, intptr_t);  // the host's Integer
using RegisterFn = void* (*)(const RawClass*);

// The cast is unchecked, so Fn must match the service's real signature. Lookup answers nil when no
// Host exists or the name is withheld or unknown, and most callers here call the result at once,
// so a Host has to be constructed first.
template <class Fn>
Fn Get(const char* name) {
  return reinterpret_cast<Fn>(Host::Lookup(name));
}

// --- Conversion ------------------------------------------------------------------

struct ConversionCase {
  // Becomes the test's name suffix through the lambda at the end of the table, so it must be
  // unique there and hold only letters, digits and underscores, as googletest requires.
  const char* label;
  // A std::string rather than a C string, because UTF-16 and UTF-32 input holds zero bytes; rows
  // with such bytes pass their length explicitly.
  std::string in;
  uint32_t from;
  uint32_t to;
  std::string out;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ConvertsBytesAndLabelsTheResult) {
  const ConversionCase& c = GetParam();
  Host host;
  void* src = host.newString(c.in, c.from);
  // The result is a new handle that the test owns beside src. Both need their own release below,
  // or balanced() fails.
  void* dst = Get<ConvertFn>("REALConvertString")(src, c.to);
  ASSERT_TRUE(host.isString(dst));
  EXPECT_EQ(host.string(dst).bytes, c.out);
  EXPECT_TRUE(host.string(dst).labelled);
  EXPECT_EQ(host.string(dst).encoding, c.to);
  EXPECT_EQ(host.string(src).bytes, c.in);  // the argument stays the caller's, unchanged
  EXPECT_EQ(host.string(src).refs, 1);
  host.releaseString(dst);
  host.releaseString(src);
  EXPECT_TRUE(host.balanced());
}

const std::string kEUtf8 = "\xC3\xA9";
const std::string kGrinUtf8 = "\xF0\x9F\x98\x80";  // U+1F600
const std::string kFffd = "\xEF\xBF\xBD";

// UTF-16 and UTF-32 bytes are little-endian: 3D D8 00 DE reads as D83D DE00, which is 0x10000 +
// (0x3D << 10) + 0x200 = U+1F600. Malformed input (a stray byte, a lone surrogate, an odd tail, a
// value past U+10FFFF) turns into one U+FFFD each and the rest still converts; a character the
// target cannot hold turns into "?". The literal "a\xFF" "b" is split because the hex escape would
// otherwise take the b as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(
        ConversionCase{"latin1_to_utf8", "\xE9", enc::kISOLatin1, enc::kUTF8, kEUtf8},
        ConversionCase{"utf16_pair_to_utf8", std::string("\x3D\xD8\x00\xDE", 4), enc::kUTF16,
                       enc::kUTF8, kGrinUtf8},
        ConversionCase{"utf32_to_utf8", std::string("\x00\xF6\x01\x00", 4), enc::kUTF32,
                       enc::kUTF8, kGrinUtf8},
        ConversionCase{"utf8_to_utf16", kEUtf8, enc::kUTF8, enc::kUTF16,
                       std::string("\xE9\x00", 2)},
        ConversionCase{"utf8_to_utf32", kGrinUtf8, enc::kUTF8, enc::kUTF32,
                       std::string("\x00\xF6\x01\x00", 4)},
        ConversionCase{"macroman_to_utf8", "\x8E", enc::kMacRoman, enc::kUTF8, kEUtf8},
        ConversionCase{"cp1252_euro_to_utf8", "\x80", enc::kWindowsLatin1, enc::kUTF8,
                       "\xE2\x82\xAC"},
        ConversionCase{"utf8_euro_to_cp1252", "\xE2\x82\xAC", enc::kUTF8,
                       enc::kWindowsLatin1, "\x80"},
        ConversionCase{"utf8_to_latin1", "a" + kEUtf8, enc::kUTF8, enc::kISOLatin1, "a\xE9"},
        ConversionCase{"ascii_to_utf8", "abc", enc::kASCII, enc::kUTF8, "abc"},
        ConversionCase{"invalid_utf8_byte", "a\xFF" "b", enc::kUTF8, enc::kUTF8,
                       "a" + kFffd + "b"},
        ConversionCase{"lone_surrogate_utf16", std::string("\x00\xD8\x41\x00", 4),
                       enc::kUTF16, enc::kUTF8, kFffd + "A"},
        ConversionCase{"odd_utf16_tail", std::string("\x41\x00\x42", 3), enc::kUTF16,
                       enc::kUTF8, "A" + kFffd},
        ConversionCase{"utf32_beyond_range", std::string("\x00\x00\x11\x00", 4), enc::kUTF32,
                       enc::kUTF8, kFffd},
        ConversionCase{"high_byte_in_ascii", "a\xE9", enc::kASCII, enc::kUTF8, "a" + kFffd},
        ConversionCase{"unrepresentable_in_ascii", kEUtf8, enc::kUTF8, enc::kASCII, "?"},
        ConversionCase{"empty", "", enc::kUTF16, enc::kUTF8, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Three ways to get no string back or an assumed source: nil input gives nil, a string without a
// label is still converted, and an unknown code on either side gives nil.
TEST(ConvertString, NilUnlabelledAndUnknownCodes) {
  Host host;
  auto convert = Get<ConvertFn>("REALConvertString");
  EXPECT_EQ(convert(nullptr, enc::kUTF8), nullptr);

  void* raw = Get<BuildFn>("REALBuildString")(kEUtf8.data(), 2);  // unlabelled: read as UTF-8
  EXPECT_FALSE(host.string(raw).labelled);
  void* latin = convert(raw, enc::kISOLatin1);
  ASSERT_TRUE(host.isString(latin));
  EXPECT_EQ(host.string(latin).bytes, "\xE9");

  // 0x1234 stands for no known encoding. It is tried as the source code here and as the target
  // code next; neither failure creates a handle, so only three strings are left to release.
  void* odd = host.newString("abc", 0x1234);
  EXPECT_EQ(convert(odd, enc::kUTF8), nullptr);
  EXPECT_EQ(convert(raw, 0x1234), nullptr);
  for (void* h : {raw, latin, odd}) host.releaseString(h);
  EXPECT_TRUE(host.balanced());
}

// --- Accounting ----------------------------------------------------------------------

TEST(Accounting, CatchesLeaksDoubleAndUnknownReleases) {
  Host host;
  auto build = Get<BuildEncFn>("REALBuildStringWithEncoding");
  auto unlock = Get<UnlockFn>("REALUnlockString");
  // Creation gives the caller one reference; it is deliberately still held when the first balance
  // check runs, and the report must quote the leaked text.
  void* s = build("leak", 4, enc::kUTF8);
  std::string report;
  EXPECT_FALSE(host.balanced(&report));
  EXPECT_NE(report.find("\"leak\""), std::string::npos) << report;
  EXPECT_EQ(host.liveHandles(), 1);

  unlock(s);
  EXPECT_TRUE(host.balanced(&report)) << report;
  // The handle's last reference is already gone, so this counts as a bad release instead of
  // lowering any count.
  unlock(s);  // double release
  EXPECT_EQ(host.badReleases(), 1);
  int local = 0;
  unlock(&local);  // never a handle
  EXPECT_EQ(host.badReleases(), 2);
  // No handle is live any more; the bad releases alone keep the host unbalanced.
  EXPECT_FALSE(host.balanced(&report));
  EXPECT_NE(report.find("2 bad release"), std::string::npos) << report;
}

// Follows ownership through a raise: the message is held by the exception object and the object by
// the host's pending slot, so both outlive the caller's own releases until takePending empties the
// slot.
TEST(Accounting, PendingExceptionCountsUntilTaken) {
  Host host;
  void* e = Get<NewInstanceFn>("PluginNewInstance")("OutOfBoundsException");
  void* msg = Get<BuildEncFn>("REALBuildStringWithEncoding")("boom", 4, enc::kUTF8);
  EXPECT_EQ(Get<SetStringFn>("REALSetPropValueString")(e, "Message", msg), 1);
  EXPECT_EQ(Get<SetIntegerFn>("REALSetPropValueInteger")(e, "ErrorNumber", 7), 1);
  // The setter answers 1 for a property it set and 0 for a name the class does not have.
  EXPECT_EQ(Get<SetIntegerFn>("REALSetPropValueInteger")(e, "NoSuchProperty", 7), 0);
  // UnlockFn is borrowed for its shape only: the raise service also takes one pointer and returns
  // nothing.
  Get<UnlockFn>("RuntimeRaiseException")(e);
  Get<UnlockFn>("REALUnlockObject")(e);
  Get<UnlockFn>("REALUnlockString")(msg);  // the object keeps its own reference
  EXPECT_TRUE(host.isString(msg));
  // The caller has released all it created, so what remains is the untaken exception.
  EXPECT_FALSE(host.balanced());

  // The result carries its own class name, text and number and holds no counted reference: the
  // host balances below while pending is still in scope.
  auto pending = host.takePending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->className, "OutOfBoundsException");
  EXPECT_TRUE(pending->hasMessage);
  EXPECT_EQ(pending->message, "boom");
  EXPECT_EQ(pending->messageEncoding, enc::kUTF8);
  EXPECT_EQ(pending->errorNumber, 7);
  // Counts raises, not what is pending, so taking the exception leaves it at 1.
  EXPECT_EQ(host.raisedCount(), 1);
  std::string report;
  EXPECT_TRUE(host.balanced(&report)) << report;
}

// --- Controls --------------------------------------------------------------------------

TEST(Controls, WithholdFirstLookupsThenAnswer) {
  EXPECT_EQ(Host::Lookup("REALBuildString"), nullptr);  // no host yet
  Host host;
  // The second argument limits the withholding to that many lookups: two nil answers, then the
  // real address.
  host.withhold(Service::REALBuildString, 2);
  EXPECT_EQ(Host::Lookup("REALBuildString"), nullptr);
  EXPECT_EQ(Host::Lookup("REALBuildString"), nullptr);
  EXPECT_NE(Host::Lookup("REALBuildString"), nullptr);
  // Withheld lookups count too, but the one made before the host existed does not, hence 3 and not
  // 4.
  EXPECT_EQ(host.lookupCount("REALBuildString"), 3);

  // Without a number the service stays withheld until resetControls.
  host.withhold(Service::REALUnlockString);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Host::Lookup("REALUnlockString"), nullptr);
  EXPECT_EQ(Host::Lookup("REALBuildStringX"), nullptr);
  host.resetControls();
  EXPECT_NE(Host::Lookup("REALUnlockString"), nullptr);
  // Every lookup since the host was made is logged, answered or not: 3 of REALBuildString, 3
  // withheld ones, 1 unknown name and 1 after the reset.
  EXPECT_EQ(host.lookups().size(), 8u);
}

// Unlike withhold, answerNil leaves the lookup working and makes the service itself return
// nothing, so callers get past binding and meet the failure at the call.
TEST(Controls, AnswerNilAndSetterAnswer) {
  Host host;
  host.answerNil(Service::REALBuildString);
  EXPECT_EQ(Get<BuildFn>("REALBuildString")("x", 1), nullptr);
  host.answerNil(Service::REALGetRBVersion);
  // For a service that returns a double, the nil answer is zero.
  EXPECT_EQ(reinterpret_cast<double (*)()>(Host::Lookup("REALGetRBVersion"))(), 0.0);
  // A call answered with nil is still counted.
  EXPECT_EQ(host.callCount(Service::REALBuildString), 1);

  // Replaces the byte the property setters return; 0x80 is neither of their usual answers, 0 and
  // 1.
  host.setPropertySetterAnswer(0x80);
  void* e = host.createObject("RuntimeException");
  EXPECT_EQ(Get<SetIntegerFn>("REALSetPropValueInteger")(e, "ErrorNumber", 0), 0x80);
  // Removal stops new instances only: e, made earlier, is still released normally below.
  host.removeClass("RuntimeException");
  EXPECT_EQ(Get<NewInstanceFn>("PluginNewInstance")("RuntimeException"), nullptr);
  host.releaseObject(e);
  EXPECT_TRUE(host.balanced());
}

struct ThrowCase {
  Throw kind;
  // Empty when the text is not to be compared, as what() of a plain bad_alloc is up to the
  // standard library.
  const char* what;
  bool (*matches)(std::exception_ptr);
};

// Matches as a catch clause does, so a type derived from E passes as well.
template <class E>
bool Is(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The exact type, not only a base: a length error must not pass for a bad cast.
template <class E>
bool IsExactly(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    // The reference is to a polymorphic type, so typeid yields the thrown object's own type: a
    // std::out_of_range caught here is not equal to std::logic_error, its base.
    return typeid(e) == typeid(E);
  } catch (...) {
    return false;
  }
}

// The non-standard kind is a thrown int, which a handler for std::exception does not catch.
bool IsInt(std::exception_ptr p) { return Is<int>(p) && !Is<std::exception>(p); }

// The bad_alloc and bad_cast rows with a text use Is instead of IsExactly, since the standard
// types have no constructor that takes a text and a derived type may carry it.
TEST(Controls, ThrowFromThrowsTheKindAfterNormalCalls) {
  const ThrowCase cases[] = {
      {Throw::BadAlloc, "", IsExactly<std::bad_alloc>},
      {Throw::BadAlloc, "no room", Is<std::bad_alloc>},
      {Throw::BadArrayNewLength, "", IsExactly<std::bad_array_new_length>},
      {Throw::BadCast, "cast", Is<std::bad_cast>},
      {Throw::RangeError, "r", IsExactly<std::range_error>},
      {Throw::OutOfRange, "o", IsExactly<std::out_of_range>},
      {Throw::OverflowError, "ov", IsExactly<std::overflow_error>},
      {Throw::UnderflowError, "un", IsExactly<std::underflow_error>},
      {Throw::LengthError, "len", IsExactly<std::length_error>},
      {Throw::RuntimeError, "rt", IsExactly<std::runtime_error>},
      {Throw::NonStandard, "", IsInt},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Host host;
    // The last argument is the number of calls that still succeed: with 1, the first create
    // returns an array and the second throws.
    host.throwFrom(Service::RuntimeArrayCreateSingleDimBoundedArray, c.kind, c.what, 1);
    auto create =
        reinterpret_cast<void* (*)(int32_t, intptr_t)>(Host::Lookup(
            "RuntimeArrayCreateSingleDimBoundedArray"));
    void* first = create(3, -1);  // the one normal call
    ASSERT_TRUE(host.isArray(first));
    EXPECT_EQ(host.array(first).elementType, 3);
    EXPECT_EQ(host.array(first).upperBound, -1);
    host.releaseArray(first);
    std::exception_ptr caught;
    try {
      create(4, -1);
    } catch (...) {
      caught = std::current_exception();
    }
    ASSERT_TRUE(caught);
    EXPECT_TRUE(c.matches(caught));
    if (*c.what) {
      try {
        std::rethrow_exception(caught);
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.what);
      }
    }
    // The throwing call counts as a call, yet leaves no array behind, as the balance check shows.
    EXPECT_EQ(host.callCount(Service::RuntimeArrayCreateSingleDimBoundedArray), 2);
    EXPECT_TRUE(host.balanced());
  }
}

// --- Registry and objects ---------------------------------------------------------------

std::vector<std::string> g_events;
void PanelCtor(void*) { g_events.push_back("ctor Panel"); }
void SubCtor(void* obj) {
  g_events.push_back("ctor Sub");
  // Instance data is zero when the constructors run.
  const uint8_t* d = Host::instanceData(obj);
  for (int i = 0; i < 80; ++i)
    if (d[i]) g_events.push_back("dirty");
}
void PanelDtor(void*) { g_events.push_back("dtor Panel"); }
void SubDtor(void*) { g_events.push_back("dtor Sub"); }
// Only its address matters: it gives a method record a function that is not nil.
void Nothing(void*) {}

// The record keeps the declaration pointer without copying the text, so the string must outlive
// the record; literals do.
RawMethod MakeMethod(fakehost::Word function, const char* declaration) {
  RawMethod m{};
  m.function = function;
  m.declaration = declaration;
  m.flags = 0x200;
  return m;
}
// One access value serves as getter and setter. With kAllOnes, as for "Handle", the host stores
// the value itself in the instance data at the offset given by parameter.
RawProperty MakeProperty(const char* name, const char* type, fakehost::Word access,
                         int32_t parameter) {
  RawProperty p{};
  p.name = name;
  p.type = type;
  p.flags = 0x202;
  p.getter = p.setter = access;
  p.parameter = parameter;
  return p;
}

RawMethod g_methods[] = {MakeMethod(reinterpret_cast<fakehost::Word>(&Nothing), "Go()")};
RawProperty g_props[] = {MakeProperty("Handle", "Integer", kAllOnes, 8)};

// Value-initialisation leaves every table nil with a count of zero, which the registry accepts as
// an empty class. Tests add only what they need, and must set a table and its count together.
RawClass MakeClass(const char* name, const char* super, fakehost::Word size) {
  RawClass c{};
  c.version = 12;
  c.name = name;
  c.superName = super;
  c.dataSize = size;
  c.flags = 0x200;
  return c;
}

// Each case spoils one thing in an otherwise sound class and expects exactly one problem, so a
// check that also fires on healthy fields fails the test.
TEST(Registry, FlagsMalformedRecords) {
  struct Case {
    const char* label;
    void (*spoil)(RawClass&);
    // A part of the expected message, or nil when the record must pass.
    const char* problem;
  };
  // The replacement tables are static because the record still points to them after the lambda
  // returns. Cases that swap methods or properties rely on the count of 1 set in the loop; the
  // shared methods start at zero, so that case sets its count too.
  const Case cases[] = {
      {"well-formed", [](RawClass&) {}, nullptr},
      {"no version", [](RawClass& c) { c.version = 0; }, "Thing: record version 0"},
      {"new version", [](RawClass& c) { c.version = 16; }, "Thing: record version 16"},
      {"nil name", [](RawClass& c) { c.name = nullptr; }, "class name is nil"},
      {"negative count", [](RawClass& c) { c.eventCount = -1; }, "Thing: event count -1 is implausible"},
      {"nil table", [](RawClass& c) { c.constantCount = 2; }, "Thing: constant count is 2 but the table is nil"},
      {"no function", [](RawClass& c) {
         static RawMethod m[] = {MakeMethod(0, "Go()")};
         c.methods = m;
       }, "Thing: method 1 has no function"},
      {"empty declaration", [](RawClass& c) {
         static RawMethod m[] = {MakeMethod(1, "")};
         c.sharedMethods = m;
         c.sharedMethodCount = 1;
       }, "Thing: shared method 1: expected a member name"},
      {"no type", [](RawClass& c) {
         static RawProperty p[] = {MakeProperty("X", nullptr, 0, 0)};
         c.properties = p;
       }, "Thing: property 1 type is nil"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Host host;
    RawClass c = MakeClass("Thing", nullptr, 16);  // room for Handle, stored at 8
    c.methods = g_methods;
    c.methodCount = 1;
    c.properties = g_props;
    c.propertyCount = 1;
    // Must come before registration, when the record is checked.
    k.spoil(c);
    Get<RegisterFn>("PluginRegisterClass")(&c);
    // A malformed class is still listed, with its problems beside it, rather than dropped.
    ASSERT_EQ(host.registrations().size(), 1u);
    const Registration& r = host.registrations()[0];
    EXPECT_EQ(r.record, &c);
    if (!k.problem) {
      EXPECT_TRUE(r.problems.empty());
      EXPECT_EQ(host.findClass("Thing"), &c);
      continue;
    }
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find(k.problem), std::string::npos) << r.problems[0];
  }
}

TEST(Registry, SuperclassRegisteredLateIsFlagged) {
  Host host;
  RawClass sub = MakeClass("Sub", "Base", 0), base = MakeClass("Base", nullptr, 0);
  auto reg = Get<RegisterFn>("PluginRegisterClass");
  reg(&sub);
  reg(&base);
  ASSERT_EQ(host.registrations().size(), 2u);
  // The fault is noted on the subclass's entry, the first one; Base itself is sound.
  ASSERT_EQ(host.registrations()[0].problems.size(), 1u);
  EXPECT_EQ(host.registrations()[0].problems[0], "Sub: superclass Base registered after it");
  EXPECT_TRUE(host.registrations()[1].problems.empty());
}

TEST(Objects, StandInSuperclassDataComesFirst) {
  g_events.clear();
  Host host;
  RawClass panel = MakeClass("Panel", "NSPanelQVX", 0);
  panel.constructor = reinterpret_cast<fakehost::Word>(&PanelCtor);
  panel.destructor = reinterpret_cast<fakehost::Word>(&PanelDtor);
  RawClass sub = MakeClass("Sub", "Panel", 16);
  sub.constructor = reinterpret_cast<fakehost::Word>(&SubCtor);
  sub.destructor = reinterpret_cast<fakehost::Word>(&SubDtor);
  sub.properties = g_props;  // "Handle", stored by the host at parameter 8 of Sub's data
  sub.propertyCount = 1;
  auto reg = Get<RegisterFn>("PluginRegisterClass");
  reg(&panel);
  reg(&sub);

  void* obj = Get<NewInstanceFn>("PluginNewInstance")("Sub");
  ASSERT_TRUE(host.isObject(obj));
  EXPECT_EQ(host.object(obj).dataSize, 64u + 16u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"ctor Panel", "ctor Sub"}));
  EXPECT_EQ(Get<SetIntegerFn>("REALSetPropValueInteger")(obj, "Handle", 0x1122), 1);
  intptr_t handle = 0;  // 64 bytes of stand-in data, then Sub's own, at its offset 8
  std::memcpy(&handle, Host::instanceData(obj) + 72, sizeof handle);
  EXPECT_EQ(handle, 0x1122);

  void* panelOnly = host.createObject("Panel");
  EXPECT_EQ(host.object(panelOnly).dataSize, 64u);
  host.releaseObject(panelOnly);
  EXPECT_EQ(host.createObject("NSPanelQVX"), nullptr);  // a stand-in, never a class

  // Drops the constructor entries so that the lists below show only what releasing does.
  g_events.clear();
  // Locking returns the same pointer and adds a reference, so the object now needs two unlocks;
  // the destructors run at the second, subclass first.
  EXPECT_EQ(Get<LockFn>("REALLockObject")(obj), obj);
  Get<UnlockFn>("REALUnlockObject")(obj);
  EXPECT_TRUE(g_events.empty());
  Get<UnlockFn>("REALUnlockObject")(obj);
  EXPECT_EQ(g_events, (std::vector<std::string>{"dtor Sub", "dtor Panel"}));
  std::string report;
  EXPECT_TRUE(host.balanced(&report)) << report;
}

// --- Module loading ----------------------------------------------------------------------

TEST(ModuleLoad, ReportsErrorsAsText) {
  std::string error;
  EXPECT_FALSE(Module::load("/no/such/module.bin", &error));
  EXPECT_NE(error.find("no such module file"), std::string::npos) << error;

  std::string path = ::testing::TempDir() + "not_a_module.dll";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the load.
  std::ofstream(path) << "plain text, not a loadable image";
  // Cleared between loads so that an earlier message cannot satisfy the next check.
  error.clear();
  EXPECT_FALSE(Module::load(path, &error));
  EXPECT_NE(error.find(path + " is not a module"), std::string::npos) << error;
  std::remove(path.c_str());
  error.clear();
  EXPECT_FALSE(Module::load(::testing::TempDir(), &error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
}

// Loads the same file twice and tells the copies apart by a counter in the module's static data,
// which each entry call raises and reports to the host.
TEST(ModuleLoad, EachLoadIsAFreshInstance) {
  Host host;
  std::string error;
  auto a = Module::load(TINY_MODULE, &error);
  ASSERT_TRUE(a) << error;
  auto b = Module::load(TINY_MODULE, &error);
  ASSERT_TRUE(b) << error;
  EXPECT_NE(a->base(), b->base());
  a->entry()(&Host::Lookup);
  a->entry()(&Host::Lookup);
  // Two entry calls on a make its counter 2; b's first call reports 1, which shared data would
  // have made 3.
  EXPECT_EQ(host.reportedVersion(), 2);
  b->entry()(&Host::Lookup);  // its own static data: the count starts again
  EXPECT_EQ(host.reportedVersion(), 1);

  // Taken before the move below, so the address can be tested against both objects afterwards.
  const void* entry = reinterpret_cast<const void*>(a->entry());
  EXPECT_TRUE(a->contains(entry));
  EXPECT_TRUE(a->contains(a->base()));
  EXPECT_FALSE(b->contains(entry));
  int local = 0;
  EXPECT_FALSE(a->contains(&local));

  // Moving hands the loaded image over: the new object covers the same addresses, and the old one
  // no longer claims them.
  Module moved = std::move(*a);
  EXPECT_TRUE(moved.contains(entry));
  EXPECT_FALSE(a->contains(entry));
}

}  // namespace
}  // namespace fakehost
