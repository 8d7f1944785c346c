// UTF-32 input: the converter to UTF-16 against a reference written here,
// and the conversion path of hosts before 2013.0 with its local buffer and
// its global-heap block.
#include <cstring>
#include <random>

#include "runtime/strings.h"
#include "support.h"

namespace {

using unit::Service;
namespace enc = fakehost::enc;

// Reference conversions, written from the rules: surrogate code points are
// dropped, values above U+10FFFF become U+FFFD.
std::vector<uint16_t> RefUtf16(const std::vector<uint32_t>& in) {
  std::vector<uint16_t> out;
  for (uint32_t u : in) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    // Replaced before the size test below, so that it takes the one-unit branch.
    if (u > 0x10FFFF) u = 0xFFFD;
    if (u < 0x10000) {
      out.push_back(static_cast<uint16_t>(u));
    } else {
      // For U+1F600 the offset is 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits
      // 0x200 give 0xDE00.
      out.push_back(static_cast<uint16_t>(0xD800 | ((u - 0x10000) >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 | ((u - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// Drops and replaces the same values as RefUtf16, because the tested path goes through UTF-16
// before the host converts to UTF-8. U+1F600 becomes F0 9F 98 80.
std::string RefUtf8(const std::vector<uint32_t>& in) {
  std::string out;
  for (uint32_t u : in) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    if (u > 0x10FFFF) u = 0xFFFD;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// Runs the converter into a buffer of exactly 2 * count + 1 units followed by
// guard units, all pre-filled with `fill`; checks the zero unit and that
// nothing past it was written.
std::vector<uint16_t> Convert(const std::vector<uint32_t>& in, uint16_t fill) {
  // A code point gives at most two units, and the zero unit needs one more. The eight units after
  // that are the guard.
  const size_t room = 2 * in.size() + 1;
  std::vector<uint16_t> out(room + 8, fill);
  const size_t n = cocoa::Utf32ToUtf16(in.data(), in.size(), out.data());
  EXPECT_LE(n, 2 * in.size());
  // A count this large has already failed the check above. Returning here keeps the next line from
  // taking the zero unit from the guard area or beyond the vector.
  if (n >= room) return {};
  EXPECT_EQ(out[n], 0) << "no terminating zero unit";
  for (size_t i = n + 1; i < out.size(); ++i)
    if (out[i] != fill) {
      ADD_FAILURE() << "unit " << i << " written past the zero unit at " << n;
      break;
    }
  return {out.begin(), out.begin() + static_cast<ptrdiff_t>(n)};
}

// Two fills are needed because each hides one kind of error. Over zeros a missing zero unit looks
// present, and over 0xFFFF a stray 0xFFFF past the end looks untouched.
void ExpectConverts(const std::vector<uint32_t>& in, const std::vector<uint16_t>& want) {
  EXPECT_EQ(Convert(in, 0xFFFF), want);
  EXPECT_EQ(Convert(in, 0x0000), want);
}

TEST(Utf32ToUtf16, Table) {
  const struct {
    std::vector<uint32_t> in;
    std::vector<uint16_t> out;
  } rows[] = {
      {{0x41}, {0x41}},
      {{0x0}, {0x0}},
      {{0x7F, 0x80, 0x7FF, 0x800}, {0x7F, 0x80, 0x7FF, 0x800}},
      {{0xD7FF}, {0xD7FF}},
      {{0xD800}, {}},
      {{0xDBFF}, {}},
      {{0xDC00}, {}},
      {{0xDFFF}, {}},
      {{0xD83D, 0xDE00}, {}},  // a UTF-16 pair given as two UTF-32 units
      {{0xE000}, {0xE000}},
      {{0xFEFF, 0x41}, {0xFEFF, 0x41}},  // a byte-order mark is a code point like any other
      {{0xFFFD}, {0xFFFD}},
      {{0xFFFF}, {0xFFFF}},
      {{0x10000}, {0xD800, 0xDC00}},
      {{0x1F600}, {0xD83D, 0xDE00}},
      {{0x10FFFF}, {0xDBFF, 0xDFFF}},
      {{0x110000}, {0xFFFD}},
      {{0x80000000}, {0xFFFD}},
      {{0xFFFFFFFF}, {0xFFFD}},
      {{0x41, 0xD800, 0x1F600, 0x110000, 0x42}, {0x41, 0xD83D, 0xDE00, 0xFFFD, 0x42}},
  };
  // The trace message reads the first unit, so a row needs at least one input value. Count zero
  // has its own test.
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "first unit 0x" << std::hex << r.in[0]);
    ExpectConverts(r.in, r.out);
  }
}

TEST(Utf32ToUtf16, CountZeroWritesOnlyTheZeroUnit) {
  // The input holds a valid letter although the count is 0, so the converter must go by the count.
  // The 0xAAAA units show how far it wrote.
  uint16_t out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  const uint32_t in[1] = {0x41};
  EXPECT_EQ(cocoa::Utf32ToUtf16(in, 0, out), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0xAAAA);
}

TEST(Utf32ToUtf16, EverySurrogateDroppedAtEveryPosition) {
  for (uint32_t s = 0xD800; s <= 0xDFFF; ++s) {
    for (size_t pos = 0; pos < 3; ++pos) {
      std::vector<uint32_t> in = {0x61, 0x1F600, 0x62};
      // The surrogate goes before the first, second or third code point, so U+1F600 stands on
      // either side of it. Dropping it must leave the genuine pair D83D DE00 whole.
      in.insert(in.begin() + static_cast<ptrdiff_t>(pos), s);
      const std::vector<uint16_t> out = Convert(in, 0xFFFF);
      const std::vector<uint16_t> want = {0x61, 0xD83D, 0xDE00, 0x62};
      // Stops at the first failure, since a wrong range check could otherwise report thousands of
      // cases.
      if (out != want) {
        ADD_FAILURE() << "surrogate 0x" << std::hex << s << " at " << pos;
        return;
      }
    }
    // Three in a row check that dropping one does not let its neighbour through, and that the
    // output is just the zero unit.
    const std::vector<uint32_t> alone(3, s);
    if (!Convert(alone, 0x0000).empty()) {
      ADD_FAILURE() << "surrogate 0x" << std::hex << s << " written";
      return;
    }
  }
}

// The largest input that stays out of the heap: 199 pairs make 398 units, 399 with the zero unit.
// U+10437 has the offset 0x437, which splits into 1 and 0x37 and so gives D801 DC37.
TEST(Utf32ToUtf16, OneHundredNinetyNineSupplementaryFillTheLocalBuffer) {
  const std::vector<uint32_t> in(199, 0x10437);
  std::vector<uint16_t> want;
  for (int i = 0; i < 199; ++i) {
    want.push_back(0xD801);
    want.push_back(0xDC37);
  }
  const std::vector<uint16_t> out = Convert(in, 0xFFFF);
  EXPECT_EQ(out.size(), 398u);
  EXPECT_EQ(out, want);
}

struct CodePointClass {
  const char* name;
  uint32_t low, high;
};
// Both bounds are inclusive, and the ranges join without gaps from 0 to 0xFFFFFFFF. Their edges
// are the places where the reference conversions change branch.
const CodePointClass kClasses[] = {
    {"ascii", 0x0, 0x7F},          {"twoByte", 0x80, 0x7FF},
    {"bmpLow", 0x800, 0xD7FF},     {"surrogate", 0xD800, 0xDFFF},
    {"bmpHigh", 0xE000, 0xFFFF},   {"supplementary", 0x10000, 0x10FFFF},
    {"aboveMax", 0x110000, 0xFFFFFFFF},
};

TEST(Utf32ToUtf16, RandomInputPerCodePointClass) {
  // A fixed seed repeats the same input on each run, so a reported round can be reproduced.
  std::mt19937 rng(20853);
  for (const CodePointClass& c : kClasses) {
    std::uniform_int_distribution<uint32_t> pick(c.low, c.high);
    for (int round = 0; round < 50; ++round) {
      std::vector<uint32_t> in(1 + rng() % 300);
      for (uint32_t& u : in) u = pick(rng);
      // Odd rounds fill with 0xFFFF and even rounds with zero, which spreads the two guard
      // patterns over the rounds instead of converting each input twice.
      if (Convert(in, round % 2 ? 0xFFFF : 0x0000) != RefUtf16(in)) {
        ADD_FAILURE() << "class " << c.name << " round " << round;
        break;
      }
    }
  }
  // All classes mixed.
  std::uniform_int_distribution<size_t> which(0, std::size(kClasses) - 1);
  // Picks the class first and the value second. Drawing evenly from all 32-bit values would give
  // almost only values above U+10FFFF and hardly a letter.
  for (int round = 0; round < 50; ++round) {
    std::vector<uint32_t> in(1 + rng() % 500);
    for (uint32_t& u : in) {
      const CodePointClass& c = kClasses[which(rng)];
      u = std::uniform_int_distribution<uint32_t>(c.low, c.high)(rng);
    }
    ASSERT_EQ(Convert(in, 0xFFFF), RefUtf16(in)) << "mixed round " << round;
  }
}

// Copies the words in the machine's own byte order, the order in which the module reads them back.
std::string Bytes32(const std::vector<uint32_t>& in) {
  std::string s(4 * in.size(), '\0');
  std::memcpy(s.data(), in.data(), s.size());
  return s;
}

std::vector<uint32_t> Repeat(uint32_t u, size_t n) { return std::vector<uint32_t>(n, u); }

// The parameter is the host version the module believes. A test must call Bind before Build, and
// Build before Utf16Build, which reads the first logged call.
class Utf32Path : public unit::UnitTest, public ::testing::WithParamInterface<double> {
 protected:
  // Builds through REALBuildUnicodeString; returns the result's bytes (and releases it).
  std::string Build(const std::string& data) {
    // The length is in bytes, not code points. The result is UTF-8 although the input was UTF-32,
    // because the module has the host convert the string it built.
    const cocoa::HostString s = cocoa::REALBuildUnicodeString(
        data.data(), static_cast<int64_t>(data.size()), enc::kUTF32);
    EXPECT_TRUE(host.isString(s));
    const std::string bytes = Bytes(s);
    EXPECT_EQ(Encoding(s), enc::kUTF8);
    Release(s);
    return bytes;
  }
  // The UTF-16 build that reached the host: service, length, encoding.
  const unit::SpyCall& Utf16Build() {
    const auto& log = unit::SpyLog();
    EXPECT_FALSE(log.empty());
    // From 2012.0 on the text goes to the service that takes an encoding. REALBuildString has no
    // encoding argument, so for older versions there is none to check.
    EXPECT_EQ(log.front().service, GetParam() >= 2012.0 ? Service::REALBuildStringWithEncoding
                                                        : Service::REALBuildString);
    if (GetParam() >= 2012.0) {
      EXPECT_EQ(log.front().encoding, enc::kUTF16);
    }
    return log.front();
  }
};

TEST_P(Utf32Path, BelowTwoHundredCodePointsNoHeap) {
  Bind(GetParam());
  const std::vector<uint32_t> in = Repeat(0x1F600, 199);
  EXPECT_EQ(Build(Bytes32(in)), RefUtf8(in));
  EXPECT_EQ(fakeplatform::AllocCount(), 0);
  // 398 units of two bytes make 796. The length passed to the host leaves out the zero unit.
  EXPECT_EQ(Utf16Build().length, 2 * 398);
}

TEST_P(Utf32Path, TwoHundredCodePointsOneZeroFilledBlockReleased) {
  Bind(GetParam());
  const std::vector<uint32_t> in = Repeat(0x41, 200);
  EXPECT_EQ(Build(Bytes32(in)), std::string(200, 'A'));
  // The block is sized for the worst case, two units per code point and the zero unit: 802 bytes,
  // although 200 letters need only 402.
  ASSERT_EQ(fakeplatform::AllocSizes(), std::vector<size_t>{4 * 200 + 2});
  EXPECT_EQ(fakeplatform::ReleaseCount(), 1);
  EXPECT_EQ(Utf16Build().length, 400);
  // The block held the UTF-16 units, the zero unit, and untouched zero fill.
  std::vector<uint8_t> want(802, 0);
  // Little-endian units put the letter in the even byte and leave zero in the odd one. Bytes 400
  // to 801 must all be zero.
  for (int i = 0; i < 200; ++i) want[2 * i] = 'A';
  EXPECT_EQ(fakeplatform::ReleasedContents().at(0), want);
  // Released before the call returned, after the host had built its string.
  EXPECT_EQ(unit::SpyLog().back().blockReleasesBefore, 0);
}

TEST_P(Utf32Path, TwoHundredSupplementaryFillTheBlockExactly) {
  Bind(GetParam());
  const std::vector<uint32_t> in = Repeat(0x10FFFF, 200);
  EXPECT_EQ(Build(Bytes32(in)), RefUtf8(in));
  ASSERT_EQ(fakeplatform::AllocSizes(), std::vector<size_t>{802});
  EXPECT_EQ(Utf16Build().length, 800);
  std::vector<uint8_t> want;
  // U+10FFFF is the pair DBFF DFFF, in memory FF DB FF DF. 200 of them take 800 bytes and the zero
  // unit takes the last two, so a smaller block would be overrun.
  for (int i = 0; i < 200; ++i) want.insert(want.end(), {0xFF, 0xDB, 0xFF, 0xDF});
  want.insert(want.end(), {0, 0});
  EXPECT_EQ(fakeplatform::ReleasedContents().at(0), want);
}

TEST_P(Utf32Path, LongRandomTextMatchesTheReference) {
  Bind(GetParam());
  std::mt19937 rng(7);
  std::vector<uint32_t> in(1500);
  for (uint32_t& u : in) {
    // Mixes dropped, replaced, one-unit and two-unit values, so the output length cannot be worked
    // out from the input count alone.
    const CodePointClass& c = kClasses[rng() % std::size(kClasses)];
    u = std::uniform_int_distribution<uint32_t>(c.low, c.high)(rng);
  }
  EXPECT_EQ(Build(Bytes32(in)), RefUtf8(in));
  // The block size follows the input count, 6002 bytes here, while the length given to the host
  // follows the units really written. Passing the first for the second would add zeros to the
  // text.
  EXPECT_EQ(fakeplatform::AllocSizes(), std::vector<size_t>{4 * 1500 + 2});
  EXPECT_EQ(Utf16Build().length, static_cast<int64_t>(2 * RefUtf16(in).size()));
}

TEST_P(Utf32Path, UnalignedData) {
  Bind(GetParam());
  const std::vector<uint32_t> in = {0x48, 0xE9, 0x1F600, 0x10FFFF};
  // The leading space moves the words to one byte past the start of the string's buffer. The
  // module must therefore accept data that is not aligned for 32-bit reads.
  const std::string bytes = " " + Bytes32(in);
  const cocoa::HostString s = cocoa::REALBuildUnicodeString(bytes.data() + 1, 16, enc::kUTF32);
  EXPECT_EQ(Bytes(s), RefUtf8(in));
  Release(s);
}

TEST_P(Utf32Path, NoBlockGivesNilAndTraces) {
  Bind(GetParam());
  SetTrace(true);
  // Fails just the next allocation, so it has to be armed again for the second half of the test.
  fakeplatform::FailNextAllocations(1);
  const std::string data = Bytes32(Repeat(0x41, 250));
  EXPECT_EQ(cocoa::REALBuildUnicodeString(data.data(), 1000, enc::kUTF32), nullptr);
  EXPECT_EQ(fakeplatform::AllocSizes(), std::vector<size_t>{1002});
  EXPECT_EQ(fakeplatform::ReleaseCount(), 0);
  // The build stops before it reaches the host: nil comes back with no service called, and
  // TearDown confirms that no exception was raised either.
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(fakeplatform::Lines(),
            std::vector<std::string>{"QVX Debug: Out of memory in REALBuildUnicodeStringUTF32."});

  SetTrace(false);
  fakeplatform::FailNextAllocations(1);
  EXPECT_EQ(cocoa::REALBuildUnicodeString(data.data(), 1000, enc::kUTF32), nullptr);
  // The log still holds the line from the first half, so a count of 1 means that the second
  // failure wrote nothing.
  EXPECT_EQ(fakeplatform::Lines().size(), 1u);
}

TEST_P(Utf32Path, OneToThreeBytesGiveAnEmptyUtf16Build) {
  for (int64_t length : {1, 2, 3}) {
    // Utf16Build and the checks below read the log from its start, so calls of the previous length
    // must be gone.
    unit::ResetSpy();
    Bind(GetParam());
    const char data[4] = {'A', 0, 0, 0};
    const cocoa::HostString s = cocoa::REALBuildUnicodeString(data, length, enc::kUTF32);
    // Fewer than four bytes hold no complete code point. The module still asks the host for an
    // empty string instead of returning early.
    EXPECT_EQ(Utf16Build().length, 0);
    const auto& log = unit::SpyLog();
    // The host's answer to the empty build is passed on through its conversion.
    if (log.front().result != nullptr) {
      // A build that succeeds is followed by a conversion and an unlock, so the conversion is the
      // last entry but one and its result is what the caller gets.
      ASSERT_GE(log.size(), 3u);
      EXPECT_EQ(log[log.size() - 2].service, Service::REALConvertString);
      EXPECT_EQ(static_cast<const void*>(s), log[log.size() - 2].result);
      EXPECT_EQ(log.back().service, Service::REALUnlockString);
    } else {
      EXPECT_EQ(s, nullptr);
    }
    EXPECT_EQ(fakeplatform::AllocCount(), 0);
    Release(s);
  }
}

TEST_P(Utf32Path, TrailingBytesIgnored) {
  Bind(GetParam());
  std::string data = Bytes32({0x41, 0x42}) + "\x43\x00\x00";
  // The literal appended above ends at its first zero byte, so it adds only 0x43 and makes 9
  // bytes. The resize supplies the two zeros, giving 11 bytes: two code points and three bytes
  // left over.
  data.resize(11);
  const cocoa::HostString s = cocoa::REALBuildUnicodeString(data.data(), 11, enc::kUTF32);
  EXPECT_EQ(Bytes(s), "AB");
  EXPECT_EQ(Utf16Build().length, 4);
  Release(s);
}

// The last value is the largest double below 2013.0, which pins the limit as exclusive: even there
// the module converts the text itself.
INSTANTIATE_TEST_SUITE_P(HostsBefore2013, Utf32Path,
                         ::testing::Values(0.0, 2011.5, 2012.0, 2012.5, std::nextafter(2013.0, 0)),
                         [](const auto& info) {
                           // A test name may not contain a decimal point, so the version is
                           // multiplied by 100: 2011.5 becomes v201150.
                           return "v" + std::to_string(int(info.param * 100));
                         });

using Utf32From2013 = unit::UnitTest;

// From 2013.0 on the UTF-32 bytes go straight to the host, with no conversion in the module.
// Lengths 7 and 9 are passed on uncut, unlike on the older path, which counts only complete code
// points.
TEST_F(Utf32From2013, HostGetsTheFullByteLength) {
  for (double v : {2013.0, 2013.04, 2024.0}) {
    for (int64_t length : {4, 7, 8, 9, 1200}) {
      unit::ResetSpy();
      Bind(v);
      // 300 code points are 1200 bytes, the longest length tested. That is above the 200 at which
      // the older path takes a heap block, so the allocation count of 0 below has meaning.
      const std::string data = Bytes32(Repeat(0x41, 300));
      const cocoa::HostString s = cocoa::REALBuildUnicodeString(data.data(), length, enc::kUTF32);
      const auto& log = unit::SpyLog();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[0].service, Service::REALBuildStringWithEncoding);
      EXPECT_EQ(log[0].length, length);
      EXPECT_EQ(log[0].encoding, enc::kUTF32);
      // The same pointer shows that the caller's bytes reach the host without a copy in between.
      EXPECT_EQ(log[0].data, data.data());
      EXPECT_EQ(log[1].service, Service::REALConvertString);
      EXPECT_EQ(log[1].encoding, enc::kUTF8);
      EXPECT_EQ(static_cast<const void*>(s), log[1].result);
      // With a length of 7 or 9 the last code point is incomplete and its treatment is left to the
      // host, so the text is checked only for multiples of four.
      if (length % 4 == 0) {
        EXPECT_EQ(Bytes(s), std::string(length / 4, 'A'));
      }
      EXPECT_EQ(fakeplatform::AllocCount(), 0);
      Release(s);
    }
  }
}

}  // namespace
