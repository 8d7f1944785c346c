// The diagnostic trace: line format byte for byte, the 4095-character cut,
// the switch, and every trace point of the module, on and off.
#include <cmath>
#include <cstring>
#include <functional>

#include "classes/classes.h"
#include "runtime/boundary.h"
#include "runtime/strings.h"
#include "runtime/trace.h"
#include "support.h"

namespace {

using unit::Service;
namespace enc = fakehost::enc;

using Trace = unit::UnitTest;

// Rows run in order against one log, so the single comparison at the end checks the text, the
// number and the order of the lines together.
TEST_F(Trace, PrefixAndTheThreeForms) {
  EXPECT_STREQ(cocoa::tracePrefix, "QVX Debug: ");
  // Message text is data and not a format: the row with %s and %d must come out unchanged. An
  // empty detail still gets its separating space, so two empty strings leave two spaces after the
  // colon. Numbers print as unsigned, so 0x80000000 gives 2147483648 and not a negative value.
  // TraceWrite takes a real format and adds no prefix.
  const struct {
    std::function<void()> write;
    std::string line;
  } rows[] = {
      {[] { cocoa::TraceMessage("abc"); }, "QVX Debug: abc"},
      {[] { cocoa::TraceMessage(""); }, "QVX Debug: "},
      {[] { cocoa::TraceMessage("with %s and %d"); }, "QVX Debug: with %s and %d"},
      {[] { cocoa::TraceMessage("abc", "def ghi"); }, "QVX Debug: abc def ghi"},
      {[] { cocoa::TraceMessage("", ""); }, "QVX Debug:  "},
      {[] { cocoa::TraceMessage("high", "\xE9\xFF"); }, "QVX Debug: high \xE9\xFF"},
      {[] { cocoa::TraceMessage("n", 0u); }, "QVX Debug: n 0"},
      {[] { cocoa::TraceMessage("n", 4660u); }, "QVX Debug: n 4660"},
      {[] { cocoa::TraceMessage("n", 0x80000000u); }, "QVX Debug: n 2147483648"},
      {[] { cocoa::TraceMessage("n", 0xFFFFFFFFu); }, "QVX Debug: n 4294967295"},
      {[] { cocoa::TraceWrite("%s-%u-%s", "a", 7u, "b"); }, "a-7-b"},
      {[] { cocoa::TraceWrite("no line end"); }, "no line end"},
  };
  std::vector<std::string> want;
  for (const auto& r : rows) {
    r.write();
    want.push_back(r.line);
  }
  EXPECT_EQ(fakeplatform::Lines(), want);
}

TEST_F(Trace, LongLinesCutAfter4095Characters) {
  // The prefix and "long " take 16 characters, so of the 5000 x's only 4079 survive the cut at
  // 4095. The limit covers the whole line with its prefix, not the detail alone.
  const std::string detail(5000, 'x');
  cocoa::TraceMessage("long", detail.c_str());
  const std::string full = "QVX Debug: long " + detail;
  ASSERT_EQ(fakeplatform::Lines().size(), 1u);
  EXPECT_EQ(fakeplatform::Lines()[0].size(), 4095u);
  EXPECT_EQ(fakeplatform::Lines()[0], full.substr(0, 4095));

  // Exactly 4095 characters pass whole; one more is cut.
  const std::string fits(4095 - std::strlen("QVX Debug: "), 'y');
  cocoa::TraceMessage(fits.c_str());
  cocoa::TraceMessage((fits + "z").c_str());
  ASSERT_EQ(fakeplatform::Lines().size(), 3u);
  EXPECT_EQ(fakeplatform::Lines()[1], "QVX Debug: " + fits);
  EXPECT_EQ(fakeplatform::Lines()[2], "QVX Debug: " + fits);
}

TEST_F(Trace, SwitchTakesAnyNonZeroByte) {
  EXPECT_FALSE(cocoa::traceEnabled);
  EXPECT_EQ(cocoa::IsTraceEnabled(), 0);
  const struct {
    uint8_t value;
    uint8_t reads;
  } rows[] = {{1, 1}, {0, 0}, {2, 1}, {0x80, 1}, {0xFF, 1}, {0, 0}};
  // The getter must give exactly 1 for a non-zero byte and not the byte that was set: 0x80 and
  // 0xFF both read back as 1. The last row leaves the switch off, which the unconditional message
  // below depends on.
  for (const auto& r : rows) {
    cocoa::SetTraceEnabled(r.value);
    EXPECT_EQ(cocoa::IsTraceEnabled(), r.reads) << "value " << int(r.value);
    EXPECT_EQ(cocoa::traceEnabled, r.reads == 1);
  }
  // The trace operations themselves do not test the switch.
  cocoa::TraceMessage("unconditional");
  EXPECT_EQ(fakeplatform::Lines().size(), 1u);
}

TEST_F(Trace, SwitchRecordIsCarriedByNoClass) {
  const cocoa::PropertyDefinition& p = cocoa::traceSwitchProperty;
  EXPECT_STREQ(p.name, "Debugging");
  EXPECT_STREQ(p.type, "Boolean");
  EXPECT_EQ(p.flags, 0x26u);
  EXPECT_EQ(p.getter.byte, &cocoa::IsTraceEnabled);
  EXPECT_EQ(p.setter.setByte, &cocoa::SetTraceEnabled);
  ASSERT_EQ(p.attributeCount, 1);
  EXPECT_STREQ(p.attributes[0].name, "Hidden");
  EXPECT_STREQ(p.attributes[0].value, "");
  // Goes through the function pointers of the record, as a caller holding only the record would.
  // Setting 3 reads back as 1, the same normalizing as with a direct call.
  p.setter.setByte(3);
  EXPECT_EQ(p.getter.byte(), 1);
  p.setter.setByte(0);
  EXPECT_EQ(p.getter.byte(), 0);
  // Looks through the shared and the instance properties of each registered class and compares
  // addresses, so adding this very record to either table fails with the name of the class.
  for (const cocoa::ClassEntry* c : cocoa::registrationOrder) {
    const cocoa::ClassDefinition* r = c->record;
    for (int64_t i = 0; i < r->sharedPropertyCount; ++i)
      EXPECT_NE(&r->sharedProperties[i], &p) << r->name;
    for (int64_t i = 0; i < r->propertyCount; ++i) EXPECT_NE(&r->properties[i], &p) << r->name;
  }
}

// --- Every trace point ------------------------------------------------------------

const cocoa::ClassDefinition& ColorPanel() { return *cocoa::colorPanelEntry.record; }

// The first method in table order whose declaration begins with the given text wins, so the text
// must be long enough to tell overloads apart. That is why the caller for SetColor includes the
// first parameter.
const cocoa::MethodDefinition& ColorMethod(const char* declarationStart) {
  const cocoa::ClassDefinition& r = ColorPanel();
  for (int64_t i = 0; i < r.methodCount; ++i)
    if (std::strncmp(r.methods[i].declaration, declarationStart, std::strlen(declarationStart)) ==
        0)
      return r.methods[i];
  // The function returns a reference, so a missing method still needs an object that outlives the
  // call. The static record serves for that after the failure has been recorded.
  ADD_FAILURE() << "no color panel method " << declarationStart;
  static const cocoa::MethodDefinition none = {.function = cocoa::HostFn(+[]() {})};
  return none;
}

cocoa::HostObject AsObject(unit::FakeObject& o) { return static_cast<cocoa::HostObject>(o.get()); }

// A build may answer nil, which has nothing to release. A real string must be given back here
// because TearDown requires that no host reference is left.
void ReleaseResult(fakehost::Host& host, cocoa::HostString s) {
  if (s != nullptr) host.releaseString(s);
}

// A row is run by two tests, once with the switch on and once with it off. Its run function must
// therefore work in both states and undo its own changes to the host, the spy and the pending
// exception.
struct TracePoint {
  const char* name;
  double version;
  std::function<void(fakehost::Host&)> run;  // cleans up what it gets
  std::vector<std::string> lines;            // with the switch on
};

// The version selects the code path that holds the trace point. UTF-32 needs a version below
// 2013.0, where the module converts the text itself, and the UTF-16 row uses 2011.0 so that the
// build goes through REALBuildString. CountTooBig passes 2147483648, one more than a signed 32-bit
// count can hold, and 0x1234 appears in its line as decimal 4660.
const TracePoint kTracePoints[] = {
    {"ColorPanelConstructor", 2024.0,
     [](fakehost::Host&) {
       unit::FakeObject o;
       ColorPanel().constructor.onObject(AsObject(o));
     },
     {"QVX Debug: NSColorPanelConstructor"}},
    {"ColorPanelDestructor", 2024.0,
     [](fakehost::Host&) {
       unit::FakeObject o;
       ColorPanel().destructor.onObject(AsObject(o));
     },
     {"QVX Debug: NSColorPanelDestructor"}},
    {"ColorPanelConstructorMethod", 2024.0,
     [](fakehost::Host&) {
       unit::FakeObject o;
       ColorMethod("Constructor").function.onObject(AsObject(o));
     },
     {"QVX Debug: theConstructor"}},
    {"ColorPanelSetColor", 2024.0,
     [](fakehost::Host&) {
       unit::FakeObject o;
       ColorMethod("SetColor(red as single").function.setSingles(AsObject(o), 1, 0.5f, 0, 1);
     },
     {"QVX Debug: rbSetColors"}},
    {"ColorPanelColorValueSetter", 2024.0,
     [](fakehost::Host&) {
       // The setter is found by property name and gets the parameter stored in the same record, so
       // the test does not repeat that value.
       unit::FakeObject o;
       const cocoa::ClassDefinition& r = ColorPanel();
       for (int64_t i = 0; i < r.propertyCount; ++i)
         if (std::strcmp(r.properties[i].name, "ColorValue") == 0)
           r.properties[i].setter.setColorProperty(AsObject(o), r.properties[i].parameter,
                                                 0x00FF8800);
     },
     {"QVX Debug: SetColorRB"}},
    {"CString2RBUtf16", 2012.0,
     [](fakehost::Host& host) { ReleaseResult(host, cocoa::CString2RB("AB", enc::kUTF16)); },
     {"QVX Debug: Error: kREALTextEncodingUTF16 not useful for CString2RB!"}},
    {"CString2RBUtf32", 2012.0,
     [](fakehost::Host& host) { ReleaseResult(host, cocoa::CString2RB("ABCD", enc::kUTF32)); },
     {"QVX Debug: Error: kREALTextEncodingUTF32 not useful for CString2RB!"}},
    {"NotAscii", 2012.0,
     [](fakehost::Host& host) { ReleaseResult(host, cocoa::CString2RB("\x80\x81", enc::kASCII)); },
     {"QVX Debug: Error: text is not ascii \x80\x81"}},
    {"CountTooBig", 2012.0,
     [](fakehost::Host&) { cocoa::REALBuildUnicodeString("x", int64_t{1} << 31, enc::kUTF8); },
     {"QVX Debug: Count too big for REALBuildUnicodeString."}},
    {"UnknownEncoding", 2012.0,
     [](fakehost::Host& host) { ReleaseResult(host, cocoa::CString2RB("x", 0x1234)); },
     {"QVX Debug: Unknown encoding in REALBuildUnicodeString 4660"}},
    {"OutOfMemoryUtf32", 2012.0,
     [](fakehost::Host&) {
       // The failure must be armed before the build. 200 code points are the smallest input that
       // needs a heap block; with 199 the local buffer would serve, no allocation would be tried
       // and no line written.
       fakeplatform::FailNextAllocations(1);
       const std::vector<uint32_t> data(200, 0x41);
       cocoa::REALBuildUnicodeString(data.data(), 800, enc::kUTF32);
     },
     {"QVX Debug: Out of memory in REALBuildUnicodeStringUTF32."}},
    {"OutOfMemoryUtf16", 2011.0,
     [](fakehost::Host& host) {
       // Below 2012.0 the UTF-16 text goes to REALBuildString, so that is the service told to
       // answer nil. The controls are reset so that the answer does not outlast the row.
       host.answerNil(Service::REALBuildString);
       cocoa::REALBuildUnicodeString("A\0", 2, enc::kUTF16);
       host.resetControls();
     },
     {"QVX Debug: Out of memory in REALBuildUnicodeStringUTF16."}},
    {"UnnamedException", 2012.0,
     [](fakehost::Host& host) {
       // The throw happens inside the host's service while the module is calling it. An int is not
       // derived from std::exception, which leads to the unnamed line. Only the first call throws;
       // a later build in the same run is forwarded as usual.
       unit::OnCall(Service::REALBuildStringWithEncoding, [](int n) {
         if (n == 1) throw 1;
       });
       // The exception must end as a pending one on the host and not leave this call. It is taken
       // below because TearDown fails on a pending exception.
       cocoa::REALBuildUnicodeString("x", 1, enc::kUTF8);
       unit::OnCall(Service::REALBuildStringWithEncoding, nullptr);
       host.takePending();
     },
     {"QVX Debug: Unnamed C++ Exception."}},
    {"UnnamedExceptionInContain", 2012.0,
     [](fakehost::Host& host) {
       // Reaches the handler with no host service involved. A thrown char has no message to
       // report, just like the int above.
       cocoa::Contain([] { throw 'c'; });
       host.takePending();
     },
     {"QVX Debug: Unnamed C++ Exception."}},
};

class TracePoints : public unit::UnitTest, public ::testing::WithParamInterface<TracePoint> {};

// The complete log is compared, so an additional line fails as well as a missing or different one.
TEST_P(TracePoints, OneLineWhereItStandsWhenOn) {
  Bind(GetParam().version);
  SetTrace(true);
  GetParam().run(host);
  EXPECT_EQ(fakeplatform::Lines(), GetParam().lines);
}

// The same paths run, failures and exceptions included, so only the output may depend on the
// switch. The fixture's checks on references and pending exceptions still apply.
TEST_P(TracePoints, NothingWrittenWhenOff) {
  Bind(GetParam().version);
  SetTrace(false);
  GetParam().run(host);
  EXPECT_TRUE(fakeplatform::Lines().empty());
}

// The row name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Catalogue, TracePoints, ::testing::ValuesIn(kTracePoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
