// Host strings from bytes: the host calls made for each encoding at each
// host version, the resulting bytes and label, and the argument limits.
#include <climits>
#include <cstring>

#include "runtime/strings.h"
#include "runtime/trace.h"
#include "support.h"

namespace {

using unit::Service;
using unit::SpyCall;
namespace enc = fakehost::enc;

// Names the sequence of host calls a row should cause. Plain bytes become the result directly,
// while the other two build an intermediate string that is converted to UTF-8 and then unlocked.
enum class Path { Plain, Utf16, Utf32 };

// One input with its expected outcome. For the converted paths the label is the one found after
// conversion, not the one the intermediate gets.
struct EncodingRow {
  const char* name;
  uint32_t encoding;
  std::string input;
  Path path;
  uint32_t label;      // Plain: the label the host string gets
  std::string output;  // bytes of the result
};

// Writes each unit as four bytes, low byte first: 0x1F600 becomes 00 F6 01 00.
std::string U32(std::initializer_list<uint32_t> units) {
  std::string s;
  for (uint32_t u : units)
    for (int b = 0; b < 4; ++b) s += static_cast<char>((u >> (8 * b)) & 0xFF);
  return s;
}

// Mac Roman, the two Latin-1 codes and "none" turn into ASCII when no byte is above 0x7F, which
// the 7F and 80 rows pin down from both sides. ASCII and UTF-8 keep their label whatever the bytes
// are. Some literals are split because a hex escape would otherwise take the following letters as
// more digits.
const EncodingRow kRows[] = {
    {"MacRomanAscii", enc::kMacRoman, "abc", Path::Plain, enc::kASCII, "abc"},
    {"MacRoman7F", enc::kMacRoman, "a\x7F", Path::Plain, enc::kASCII, "a\x7F"},
    {"MacRomanHigh", enc::kMacRoman, "abc\xE9", Path::Plain, enc::kMacRoman, "abc\xE9"},
    {"MacRoman80", enc::kMacRoman, "\x80", Path::Plain, enc::kMacRoman, "\x80"},
    {"Latin1Ascii", enc::kISOLatin1, "abc", Path::Plain, enc::kASCII, "abc"},
    {"Latin1High", enc::kISOLatin1, "\xE9" "abc", Path::Plain, enc::kISOLatin1, "\xE9" "abc"},
    {"WinLatin1Ascii", enc::kWindowsLatin1, "abc", Path::Plain, enc::kASCII, "abc"},
    {"WinLatin1High", enc::kWindowsLatin1, "ab\x80", Path::Plain, enc::kWindowsLatin1,
     "ab\x80"},
    {"NoneAscii", enc::kNone, "abc", Path::Plain, enc::kASCII, "abc"},
    {"NoneHigh", enc::kNone, "ab\xFF", Path::Plain, enc::kNone, "ab\xFF"},
    {"Ascii", enc::kASCII, "abc", Path::Plain, enc::kASCII, "abc"},
    {"AsciiHigh", enc::kASCII, "ab\xE9", Path::Plain, enc::kASCII, "ab\xE9"},
    {"Utf8", enc::kUTF8, "h\xC3\xA9", Path::Plain, enc::kUTF8, "h\xC3\xA9"},
    {"Utf8AsciiOnly", enc::kUTF8, "abc", Path::Plain, enc::kUTF8, "abc"},
    {"Unknown1234", 0x1234, "abc", Path::Plain, 0x1234, "abc"},
    {"Utf16", enc::kUTF16, std::string("A\0\xE9\0", 4), Path::Utf16, enc::kUTF8, "A\xC3\xA9"},
    {"Utf32", enc::kUTF32, U32({0x41, 0x1F600}), Path::Utf32, enc::kUTF8,
     "A\xF0\x9F\x98\x80"},
};

// The part of a logged call that can be predicted without knowing pointers; the pointers are
// checked separately in the test.
struct Step {
  Service service;
  int64_t length;     // builds; -1 otherwise
  uint32_t encoding;  // builds with encoding, labels, converts; 0 otherwise
};

// The vector comparison in the test needs this operator, and the one below makes a mismatch
// readable.
bool operator==(const Step& a, const Step& b) {
  return a.service == b.service && a.length == b.length && a.encoding == b.encoding;
}
std::ostream& operator<<(std::ostream& os, const Step& s) {
  // The stream goes back to decimal at the end, or later numbers in the same message would print
  // in hex.
  return os << fakehost::ServiceName(s.service) << "(" << s.length << ", 0x" << std::hex
            << s.encoding << std::dec << ")";
}

// Turns the spy's log into comparable steps. Fields a service does not use get fixed fillers, -1
// and 0, so that they match the expected list.
std::vector<Step> Steps() {
  std::vector<Step> out;
  for (const SpyCall& c : unit::SpyLog()) {
    switch (c.service) {
      case Service::REALBuildString: out.push_back({c.service, c.length, 0}); break;
      case Service::REALBuildStringWithEncoding:
        out.push_back({c.service, c.length, c.encoding});
        break;
      case Service::REALSetStringEncoding:
      case Service::REALConvertString: out.push_back({c.service, -1, c.encoding}); break;
      default: out.push_back({c.service, -1, 0}); break;
    }
  }
  return out;
}

// The host calls one row takes at one host version, written from the string rules.
std::vector<Step> ExpectedSteps(const EncodingRow& row, double v) {
  const int64_t n = static_cast<int64_t>(row.input.size());
  // From 2012.0 on, one call builds and labels the string. Older hosts need two, and the build
  // must come first because its result is what gets labelled.
  auto build = [v](int64_t len, uint32_t label) {
    if (v >= 2012.0) return std::vector<Step>{{Service::REALBuildStringWithEncoding, len, label}};
    return std::vector<Step>{{Service::REALBuildString, len, 0},
                             {Service::REALSetStringEncoding, -1, label}};
  };
  std::vector<Step> steps;
  switch (row.path) {
    case Path::Plain: return build(n, row.label);
    case Path::Utf16: steps = build(n, enc::kUTF16); break;
    // From 2013.0 the UTF-32 bytes go to the host unchanged, 8 bytes for two code points. Before
    // that they are rewritten as UTF-16: one unit for 0x41 and a surrogate pair for 0x1F600, which
    // makes 2 + 4 = 6 bytes.
    case Path::Utf32:
      // The test's UTF-32 rows hold one BMP code point and one supplementary one.
      steps = v >= 2013.0 ? std::vector<Step>{{Service::REALBuildStringWithEncoding, n,
                                               enc::kUTF32}}
                          : build(6, enc::kUTF16);
      break;
  }
  // Only the converted paths get here, since the plain one has already returned.
  steps.push_back({Service::REALConvertString, -1, enc::kUTF8});
  steps.push_back({Service::REALUnlockString, -1, 0});
  return steps;
}

struct Case {
  EncodingRow row;
  double version;
};

// Crosses the rows with four versions: 0.0 stands for an unknown host, 2011.5 is below the first
// threshold, and 2012.0 and 2013.0 lie exactly on one. 17 rows give 68 cases.
std::vector<Case> AllCases() {
  std::vector<Case> out;
  for (const EncodingRow& r : kRows)
    for (double v : {0.0, 2011.5, 2012.0, 2013.0}) out.push_back({r, v});
  return out;
}

class EncodingPaths : public unit::UnitTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EncodingPaths, HostCallsBytesAndLabel) {
  const auto& [row, version] = GetParam();
  // Sets version and service table directly, so no start-up runs and the spy sees nothing but
  // string calls.
  Bind(version);
  const cocoa::HostString s = cocoa::REALBuildUnicodeString(
      row.input.data(), static_cast<int64_t>(row.input.size()), row.encoding);
  ASSERT_TRUE(host.isString(s));
  EXPECT_EQ(Bytes(s), row.output);
  EXPECT_EQ(Encoding(s), row.label);
  EXPECT_TRUE(host.string(s).labelled);
  // Must stop the test on a mismatch, because the checks below index the log by the positions this
  // comparison confirms.
  ASSERT_EQ(Steps(), ExpectedSteps(row, version));

  const auto& log = unit::SpyLog();
  // Old hosts label in a separate second call, which has to receive the very string the first one
  // returned.
  if (version < 2012.0) {
    EXPECT_EQ(log[1].data, log[0].result) << "labels the built string";
  }
  if (row.path == Path::Plain) {
    // Equal pointers show that plain bytes are handed over without a copy in between.
    EXPECT_EQ(log.front().data, row.input.data()) << "the caller's bytes go to the host";
    EXPECT_EQ(static_cast<const void*>(s), log.front().result);
  } else {
    // Converted from the intermediate, which is then released.
    const SpyCall& built = log.front();
    // The steps matched, so the last two entries are the conversion and the unlock, whether one or
    // two calls built the intermediate.
    const SpyCall& convert = log[log.size() - 2];
    const SpyCall& unlock = log.back();
    EXPECT_EQ(convert.data, built.result);
    EXPECT_EQ(unlock.data, built.result);
    EXPECT_EQ(static_cast<const void*>(s), convert.result);
  }
  // Tracing is not switched on in this test, so even the unknown code 0x1234 leaves no line. The
  // UTF-32 row causes no counted allocation either, although it is rewritten for hosts before
  // 2013.0.
  EXPECT_TRUE(fakeplatform::Lines().empty());
  EXPECT_EQ(fakeplatform::AllocCount(), 0);
  // The test owns the returned string; the fixture's balance check fails if it is not released.
  Release(s);
}

INSTANTIATE_TEST_SUITE_P(EveryEncodingAtFourHosts, EncodingPaths, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           // Names may not contain a dot, so the version is scaled by ten: 2011.5
                           // gives a name such as "Utf16_at_20115".
                           char v[16];
                           std::snprintf(v, sizeof v, "%d", int(info.param.version * 10));
                           return std::string(info.param.row.name) + "_at_" + v;
                         });

using Strings = unit::UnitTest;

// The byte E9 sits just past the given length of 3. A scan that read on would keep the Mac Roman
// label instead of choosing ASCII.
TEST_F(Strings, ScanStopsAtTheGivenLength) {
  Bind(2012.0);
  const char text[] = "abc\xE9";
  const cocoa::HostString s = cocoa::REALBuildUnicodeString(text, 3, enc::kMacRoman);
  EXPECT_EQ(Encoding(s), enc::kASCII);
  EXPECT_EQ(Bytes(s), "abc");
  Release(s);
}

// The count decides, not the first zero byte: measuring the text would give 1 instead of 3.
TEST_F(Strings, CountedDataKeepsZeroBytes) {
  Bind(2012.0);
  const cocoa::HostString s = cocoa::REALBuildUnicodeString("a\0b", 3, enc::kUTF8);
  EXPECT_EQ(Bytes(s), std::string("a\0b", 3));
  Release(s);
}

// The argument check comes before any service look-up and also before the encoding is judged.
// Tracing is on to show that these inputs are silent, unlike a length that is too big.
TEST_F(Strings, NoDataOrNoLengthGivesNilWithoutHostCallOrTrace) {
  Bind(2024.0);
  SetTrace(true);
  const char text[] = "abc";
  const struct {
    const void* data;
    int64_t length;
  } rows[] = {{nullptr, 3}, {nullptr, 0}, {text, 0}, {text, -1}, {text, INT64_MIN}};
  for (uint32_t e : {enc::kUTF8, enc::kMacRoman, enc::kUTF16, enc::kUTF32, 0x1234u})
    for (const auto& r : rows)
      EXPECT_EQ(cocoa::REALBuildUnicodeString(r.data, r.length, e), nullptr);
  EXPECT_TRUE(host.lookups().empty());
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(fakeplatform::Lines().empty());
}

TEST_F(Strings, LengthLimit) {
  // 0x7FFFFFFF still reaches the host. The host answers nil here so that it
  // does not read the (short) buffer; UTF-8 and ASCII bytes are not scanned.
  const char text[] = "abc";
  for (double v : {0.0, 2012.0}) {
    for (uint32_t e : {enc::kUTF8, enc::kASCII}) {
      unit::ResetSpy();
      Bind(v);
      host.answerNil(Service::REALBuildString);
      host.answerNil(Service::REALBuildStringWithEncoding);
      EXPECT_EQ(cocoa::REALBuildUnicodeString(text, 0x7FFFFFFF, e), nullptr);
      // One call is enough on both kinds of host: a nil build ends the work, so the old host's
      // labelling step does not follow.
      ASSERT_EQ(unit::SpyLog().size(), 1u) << "host " << v;
      EXPECT_EQ(unit::SpyLog()[0].length, 0x7FFFFFFF);
      EXPECT_EQ(unit::SpyLog()[0].service, v >= 2012.0 ? Service::REALBuildStringWithEncoding
                                                       : Service::REALBuildString);
    }
  }
  // The forced nil answers and the calls logged so far must go, or the empty call log checked
  // below could not be reached.
  host.resetControls();
  host.clearLogs();
  SetTrace(true);
  // These lengths do not fit the 32-bit length the host takes: 0x80000000 would turn negative and
  // 0x100000000 would shrink to 0. They have to be refused before any narrowing.
  for (int64_t length : {int64_t{0x80000000}, int64_t{0x100000000}, INT64_MAX}) {
    for (uint32_t e : {enc::kUTF8, enc::kMacRoman, enc::kUTF16, enc::kUTF32}) {
      EXPECT_EQ(cocoa::REALBuildUnicodeString(text, length, e), nullptr);
    }
  }
  EXPECT_TRUE(host.calls().empty());
  // Three lengths times four encodings, with one line for each refusal.
  ASSERT_EQ(fakeplatform::Lines().size(), 12u);
  for (const std::string& line : fakeplatform::Lines())
    EXPECT_EQ(line, "QVX Debug: Count too big for REALBuildUnicodeString.");
}

// Nothing is traced for the two Unicode codes here because tracing is off; with it on, they do
// write a line.
TEST_F(Strings, CString2RBNullAndEmptyTextGiveNilWithoutHostCall) {
  Bind(2024.0);
  for (uint32_t e : {enc::kUTF8, enc::kASCII, enc::kMacRoman, enc::kUTF16, enc::kUTF32}) {
    EXPECT_EQ(cocoa::CString2RB(nullptr, e), nullptr);
    EXPECT_EQ(cocoa::CString2RB("", e), nullptr);
  }
  EXPECT_TRUE(host.lookups().empty());
  EXPECT_TRUE(fakeplatform::Lines().empty());
}

// The text is measured as 2 bytes, so "cd" does not reach the host. Data with embedded zeros needs
// the counted function instead.
TEST_F(Strings, CString2RBMeasuresUpToTheFirstZeroByte) {
  Bind(2012.0);
  const cocoa::HostString s = cocoa::CString2RB("ab\0cd", enc::kUTF8);
  ASSERT_EQ(unit::SpyLog().size(), 1u);
  EXPECT_EQ(unit::SpyLog()[0].length, 2);
  EXPECT_EQ(Bytes(s), "ab");
  EXPECT_EQ(Encoding(s), enc::kUTF8);
  Release(s);
}

// The remark about the encoding is written before the text is examined, so null and empty text
// cause it as well. The result is still nil, and the host is not asked for anything.
TEST_F(Strings, CString2RBUnicodeCodesTraceFirstEvenForNullText) {
  Bind(2024.0);
  SetTrace(true);
  EXPECT_EQ(cocoa::CString2RB(nullptr, enc::kUTF16), nullptr);
  EXPECT_EQ(cocoa::CString2RB(nullptr, enc::kUTF32), nullptr);
  EXPECT_EQ(cocoa::CString2RB("", enc::kUTF16), nullptr);
  EXPECT_TRUE(host.lookups().empty());
  EXPECT_EQ(fakeplatform::Lines(),
            (std::vector<std::string>{
                "QVX Debug: Error: kREALTextEncodingUTF16 not useful for CString2RB!",
                "QVX Debug: Error: kREALTextEncodingUTF32 not useful for CString2RB!",
                "QVX Debug: Error: kREALTextEncodingUTF16 not useful for CString2RB!"}));
}

// The trace line is only a warning. The two bytes 41 42 are read low byte first as one UTF-16 unit
// and take the usual build, convert and unlock route.
TEST_F(Strings, CString2RBUnicodeCodesStillBuild) {
  Bind(2012.0);
  SetTrace(true);
  const cocoa::HostString s = cocoa::CString2RB("AB", enc::kUTF16);  // one unit, U+4241
  EXPECT_EQ(fakeplatform::Lines(),
            std::vector<std::string>{
                "QVX Debug: Error: kREALTextEncodingUTF16 not useful for CString2RB!"});
  EXPECT_EQ(unit::SpiedServices(),
            (std::vector<Service>{Service::REALBuildStringWithEncoding,
                                  Service::REALConvertString, Service::REALUnlockString}));
  EXPECT_EQ(unit::SpyLog()[0].encoding, enc::kUTF16);
  EXPECT_EQ(Bytes(s), "\xE4\x89\x81");
  Release(s);
}

// Three high bytes still give a single line, which carries the raw text. The string is built all
// the same, with bytes and ASCII label unchanged.
TEST_F(Strings, CString2RBAsciiWithHighBytesTracesOnceWithTheWholeText) {
  Bind(2012.0);
  SetTrace(true);
  const char text[] = "a\xE9\xFF\x80z";
  const cocoa::HostString s = cocoa::CString2RB(text, enc::kASCII);
  EXPECT_EQ(fakeplatform::Lines(),
            std::vector<std::string>{"QVX Debug: Error: text is not ascii a\xE9\xFF\x80z"});
  EXPECT_EQ(Encoding(s), enc::kASCII);
  EXPECT_EQ(Bytes(s), text);
  Release(s);

  // Plain ASCII, or the same check through the counted entry: no line.
  const cocoa::HostString t = cocoa::CString2RB("plain", enc::kASCII);
  const cocoa::HostString u = cocoa::REALBuildUnicodeString(text, 5, enc::kASCII);
  EXPECT_EQ(fakeplatform::Lines().size(), 1u);
  Release(t);
  Release(u);
}

// The code is printed as an unsigned decimal, so 0x80000000 shows as 2147483648 and not as a
// negative number. The host receives the same value as the label.
TEST_F(Strings, UnknownCodeIsTracedAndPassedUnchanged) {
  Bind(2012.0);
  SetTrace(true);
  const struct {
    uint32_t code;
    const char* line;
  } rows[] = {
      {0x1234, "QVX Debug: Unknown encoding in REALBuildUnicodeString 4660"},
      {0x80000000, "QVX Debug: Unknown encoding in REALBuildUnicodeString 2147483648"},
      {0xFFFFFFFF, "QVX Debug: Unknown encoding in REALBuildUnicodeString 4294967295"},
      {0x101, "QVX Debug: Unknown encoding in REALBuildUnicodeString 257"},
  };
  for (const auto& r : rows) {
    // Drops the line of the previous row so that each comparison sees one line. The trace switch
    // belongs to the module and was set before the loop.
    fakeplatform::Reset();
    unit::ResetSpy();
    const cocoa::HostString s = cocoa::CString2RB("xyz", r.code);
    EXPECT_EQ(fakeplatform::Lines(), std::vector<std::string>{r.line});
    ASSERT_EQ(unit::SpyLog().size(), 1u);
    EXPECT_EQ(unit::SpyLog()[0].encoding, r.code);
    Release(s);
  }
}

TEST_F(Strings, NilFromTheHostIsPassedOn) {
  // Plain build before 2012.0: no string, so nothing to label.
  Bind(2011.5);
  host.answerNil(Service::REALBuildString);
  EXPECT_EQ(cocoa::REALBuildUnicodeString("abc", 3, enc::kUTF8), nullptr);
  // The labelling call must be absent, as there is no string to pass to it.
  EXPECT_EQ(unit::SpiedServices(), std::vector<Service>{Service::REALBuildString});
  EXPECT_TRUE(fakeplatform::Lines().empty());

  // From 2012.0 on.
  unit::ResetSpy();
  // The nil answer set for the old build service is still active but has no effect, since this
  // version uses the other one.
  Bind(2012.0);
  host.answerNil(Service::REALBuildStringWithEncoding);
  EXPECT_EQ(cocoa::REALBuildUnicodeString("abc", 3, enc::kUTF8), nullptr);
  EXPECT_EQ(unit::SpiedServices(), std::vector<Service>{Service::REALBuildStringWithEncoding});
}

// Before 2012.0 the intermediate has to be labelled before it can be converted, so a nil one ends
// the work at once and leaves a trace line.
TEST_F(Strings, Utf16IntermediateNilBefore2012IsTracedAsOutOfMemory) {
  Bind(2011.5);
  SetTrace(true);
  host.answerNil(Service::REALBuildString);
  EXPECT_EQ(cocoa::REALBuildUnicodeString("A\0", 2, enc::kUTF16), nullptr);
  EXPECT_EQ(unit::SpiedServices(), std::vector<Service>{Service::REALBuildString});
  EXPECT_EQ(fakeplatform::Lines(),
            std::vector<std::string>{"QVX Debug: Out of memory in REALBuildUnicodeStringUTF16."});
}

// From 2012.0 on, a nil intermediate is not checked before conversion: the host is asked to
// convert null and answers nil. With nothing to release, no unlock follows, and the out-of-memory
// line of older hosts does not appear.
TEST_F(Strings, Utf16IntermediateNilFrom2012IsStillConverted) {
  for (uint32_t e : {enc::kUTF16, enc::kUTF32}) {
    unit::ResetSpy();
    // UTF-32 needs 2013.0 here; at 2012.0 it would go through the UTF-16 rewrite instead.
    Bind(e == enc::kUTF16 ? 2012.0 : 2013.0);
    SetTrace(true);
    host.answerNil(Service::REALBuildStringWithEncoding);
    EXPECT_EQ(cocoa::REALBuildUnicodeString("A\0\0\0", 4, e), nullptr);
    ASSERT_EQ(unit::SpiedServices(), (std::vector<Service>{Service::REALBuildStringWithEncoding,
                                                           Service::REALConvertString}));
    EXPECT_EQ(unit::SpyLog()[1].data, nullptr);
    EXPECT_TRUE(fakeplatform::Lines().empty());
  }
}

// The intermediate is released whatever the conversion returns. The first log entry is the build
// on both hosts, and the last must unlock that same string, even with a labelling call in between.
TEST_F(Strings, ConversionNilStillReleasesTheIntermediate) {
  for (double v : {2011.5, 2012.0}) {
    unit::ResetSpy();
    Bind(v);
    host.answerNil(Service::REALConvertString);
    EXPECT_EQ(cocoa::REALBuildUnicodeString("A\0", 2, enc::kUTF16), nullptr);
    const auto& log = unit::SpyLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().service, Service::REALUnlockString) << "host " << v;
    EXPECT_EQ(log.back().data, log.front().result);
  }
}

}  // namespace
