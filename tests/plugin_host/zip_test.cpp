// The zip reader and the deflate decoders on well-formed and hostile input:
// every stream decoded by both decoders where the target has zlib, cut-short
// and oversized streams refused, and crafted archives refused from their
// directory before anything is inflated.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/inflate.h"
#include "base/zip_read.h"

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

using Decoder = std::function<testhost::Inflated(const uint8_t*, size_t, size_t)>;
struct Named {
  const char* name;
  Decoder decode;
};

class Inflate : public ::testing::TestWithParam<Named> {
 protected:
  void SetUp() override {
    if (std::string(GetParam().name) == "zlib" && !testhost::HaveZlib())
      GTEST_SKIP() << "this target's plugin-host is built without zlib (its own decoder serves)";
  }
  testhost::Inflated decode(const std::vector<uint8_t>& in, size_t size, size_t limit = 1 << 20) {
    return GetParam().decode(in.data(), size, limit);
  }
  testhost::Inflated decode(const std::vector<uint8_t>& in) { return decode(in, in.size()); }
};

// Raw deflate streams from zlib (wbits -15): a stored block, fixed and dynamic Huffman codes.
TEST_P(Inflate, DecodesStoredFixedAndDynamicBlocks) {
  auto stored = decode(FromHex("010600f9ff73746f726564"));
  ASSERT_TRUE(stored.data);
  EXPECT_EQ(Text(*stored.data), "stored");

  auto fixed = decode(FromHex("4b4c4a4e842100"));
  ASSERT_TRUE(fixed.data);
  EXPECT_EQ(Text(*fixed.data), "abcabcabcabc");

  auto dynamic = FromHex(
      "95d4c90dc2501004d1542604a69b55a4e104586c763e18cce2e821008454f7ba3d7557db3aaedd6e7588655b9e"
      "e768ca2b06b1ef4e975b9447ddc6fd1b1c17fd3bd665338fea479e2c17cbcdf221cb472c1fb37cc2f229cb6790"
      "89b242d784b0096513d226b44d889b5037216f425f415fd1dd425f415f415f415f415f415f415f415f435f435f"
      "d36386be86be86be86be86be86befee3fb01");
  EXPECT_EQ((dynamic[0] >> 1) & 3, 2) << "the stream uses dynamic codes";
  auto out = decode(dynamic);
  ASSERT_TRUE(out.data);
  std::string want;
  for (int i = 0; i < 40; ++i)
    want += "The quick brown fox " + std::to_string(i) + " jumps over the lazy dog; ";
  EXPECT_EQ(Text(*out.data), want);
  EXPECT_EQ(testhost::Crc32(out.data->data(), out.data->size()), 0x13a99476u);
}

TEST_P(Inflate, RefusesDamagedStreams) {
  auto fixed = FromHex("4b4c4a4e842100");
  for (size_t cut = 0; cut < fixed.size(); ++cut)
    EXPECT_FALSE(decode(fixed, cut).data) << "cut at " << cut;
  // A stored block whose length and its complement disagree.
  EXPECT_FALSE(decode(FromHex("010600f9fe73746f726564")).data);
  // Block type 3 does not exist.
  EXPECT_FALSE(decode(FromHex("0700")).data);
  // A fixed-code match reaching back before the start: length 3, distance 1, nothing before.
  EXPECT_FALSE(decode(FromHex("030200")).data);
}

// 400 'a's and 40 other letters, Huffman codes only: 'a' has a one-bit code,
// so the zero bits past a cut would read as 'a' for ever if a decoder did not
// stop at the end of its input.
const char kOneBitLiteral[] =
    "05c1070100300c0320adf4acf1af600000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000f0e62697bb57d9f455d76c7a5fbdaeeb9d4eb6930f";

TEST_P(Inflate, AStreamCutShortEndsAsDamaged) {
  const auto whole = FromHex(kOneBitLiteral);
  ASSERT_TRUE(decode(whole).data);
  EXPECT_EQ(decode(whole).data->size(), 440u);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const testhost::Inflated r = decode(whole, cut);
    EXPECT_FALSE(r.data) << "cut at " << cut;
    EXPECT_EQ(r.error, testhost::InflateError::Damaged) << "cut at " << cut;
  }
}

// Fixed Huffman codes written by hand: a zero byte, then `repeats` copies of
// the longest match (258 bytes, distance 1), then the end of the block.
std::vector<uint8_t> Bomb(size_t repeats) {
  std::vector<uint8_t> out;
  size_t bit = 0;
  auto put = [&](uint32_t value, int n) {  // the first bit given first
    for (int i = 0; i < n; ++i, ++bit) {
      if (bit % 8 == 0) out.push_back(0);
      out.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bit % 8));
    }
  };
  auto code = [&](uint32_t c, int n) {  // Huffman codes go most significant bit first
    for (int i = n - 1; i >= 0; --i) put((c >> i) & 1, 1);
  };
  put(1, 1);         // the last block
  put(1, 2);         // fixed codes
  code(0x30, 8);     // literal 0
  for (size_t i = 0; i < repeats; ++i) {
    code(0xC5, 8);   // length 258 (symbol 285)
    code(0, 5);      // distance 1
  }
  code(0, 7);        // end of block
  return out;
}

TEST_P(Inflate, StopsAtTheLimit) {
  const auto bomb = Bomb(4096);  // 1 + 4096 * 258 bytes from 6.5 KB
  const testhost::Inflated whole = decode(bomb, bomb.size(), size_t{2} << 20);
  ASSERT_TRUE(whole.data);
  EXPECT_EQ(whole.data->size(), 1 + 4096u * 258);
  for (size_t limit : {size_t{0}, size_t{1}, size_t{258}, size_t{4096} * 258}) {
    const testhost::Inflated r = decode(bomb, bomb.size(), limit);
    EXPECT_FALSE(r.data) << "limit " << limit;
    EXPECT_EQ(r.error, testhost::InflateError::TooLarge) << "limit " << limit;
  }
  EXPECT_TRUE(decode(bomb, bomb.size(), 1 + 4096 * 258).data) << "exactly the limit";
}

// Every stream a small corruption of a valid one makes: the two decoders
// agree on each, to the byte, and on why they refuse it.
TEST(InflateOwn, AgreesWithZlibOnCorruptedStreams) {
  if (!testhost::HaveZlib()) GTEST_SKIP() << "no zlib on this target to compare with";
  const std::vector<std::vector<uint8_t>> seeds = {
      FromHex("4b4c4a4e842100"), FromHex(kOneBitLiteral), Bomb(8),
      FromHex("edc5410900300c04302b6760ba46a18c7eea7f46924fa6f79e7a19dbb66ddbb66ddbb66ddbb66ddbb66"
              "ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb6"
              "6ddbb66ddbb66ddbf9")};
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  int compared = 0;
  for (const auto& seed : seeds) {
    for (int round = 0; round < 600; ++round) {
      std::vector<uint8_t> s = seed;
      for (int flips = 1 + next() % 3; flips > 0; --flips) s[next() % s.size()] ^= 1 << (next() % 8);
      const size_t limit = next() % 2 ? 1 << 16 : 300;
      const testhost::Inflated own = testhost::InflateOwn(s.data(), s.size(), limit);
      const testhost::Inflated z = testhost::InflateZlib(s.data(), s.size(), limit);
      ASSERT_EQ(own.data.has_value(), z.data.has_value()) << "round " << round;
      if (own.data) EXPECT_EQ(*own.data, *z.data) << "round " << round;
      else EXPECT_EQ(own.error, z.error) << "round " << round;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 2400);
}

INSTANTIATE_TEST_SUITE_P(Decoders, Inflate,
                         ::testing::Values(Named{"own", testhost::InflateOwn},
                                           Named{"zlib", testhost::InflateZlib}),
                         [](const auto& info) { return std::string(info.param.name); });

// A zip archive written by hand, entry by entry, with the faults a crafted
// archive may hold.
struct Item {
  std::string name;
  std::vector<uint8_t> stored;  // what the archive holds
  uint32_t size;                // the size the directory gives, inflated
  uint32_t crc;
  uint16_t method = 0;
  uint16_t flags = 0;
  int sameLocalAs = -1;  // the directory points at another item's local entry
};

struct Zip {
  std::vector<Item> items;
  std::string comment;
  int extraDirectoryEntries = 0;  // more entries named in the end record than written

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> z;
    auto u16 = [&](uint16_t v) { z.push_back(v & 0xFF), z.push_back(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    auto str = [&](const std::string& s) { z.insert(z.end(), s.begin(), s.end()); };
    std::vector<uint32_t> local;
    for (const Item& i : items) {
      local.push_back(static_cast<uint32_t>(z.size()));
      if (i.sameLocalAs >= 0) continue;
      u32(0x04034b50), u16(20), u16(i.flags), u16(i.method), u16(0), u16(0), u32(i.crc),
          u32(static_cast<uint32_t>(i.stored.size())), u32(i.size),
          u16(static_cast<uint16_t>(i.name.size())), u16(0), str(i.name);
      z.insert(z.end(), i.stored.begin(), i.stored.end());
    }
    const uint32_t dir = static_cast<uint32_t>(z.size());
    for (size_t k = 0; k < items.size(); ++k) {
      const Item& i = items[k];
      const Item& data = i.sameLocalAs >= 0 ? items[static_cast<size_t>(i.sameLocalAs)] : i;
      u32(0x02014b50), u16(20), u16(20), u16(i.flags), u16(data.method), u16(0), u16(0),
          u32(data.crc), u32(static_cast<uint32_t>(data.stored.size())), u32(data.size),
          u16(static_cast<uint16_t>(i.name.size())), u16(0), u16(0), u16(0), u16(0), u32(0),
          u32(i.sameLocalAs >= 0 ? local[static_cast<size_t>(i.sameLocalAs)] : local[k]),
          str(i.name);
    }
    const uint32_t dirSize = static_cast<uint32_t>(z.size()) - dir;
    const uint16_t count = static_cast<uint16_t>(items.size() + extraDirectoryEntries);
    u32(0x06054b50), u16(0), u16(0), u16(count), u16(count), u32(dirSize), u32(dir),
        u16(static_cast<uint16_t>(comment.size())), str(comment);
    return z;
  }
};

const std::vector<uint8_t> kHi = {'h', 'i', '\n'};
constexpr uint32_t kHiCrc = 0xed6f7a7au;  // crc32("hi\n")

Item Stored(std::string name) { return {std::move(name), kHi, 3, kHiCrc}; }

TEST(ReadZip, ReadsEntriesAndChecksTheirCrc) {
  std::string error;
  auto entries = testhost::ReadZip(Zip{{Stored("a.txt")}}.bytes(), &error);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "a.txt");
  EXPECT_EQ(Text((*entries)[0].data), "hi\n");
  Item wrong = Stored("a.txt");
  wrong.crc = 0x12345678u;
  EXPECT_FALSE(testhost::ReadZip(Zip{{wrong}}.bytes(), &error));
  EXPECT_NE(error.find("CRC-32"), std::string::npos) << error;
  std::vector<uint8_t> cut = Zip{{Stored("a.txt")}}.bytes();
  cut.resize(cut.size() - 30);
  EXPECT_FALSE(testhost::ReadZip(cut, &error));
}

TEST(ReadZip, AZipCommentHoldingTheEndSignatureIsOnlyAComment) {
  Zip z{{Stored("a.txt")}};
  z.comment = std::string("made by hand PK\x05\x06", 16) + std::string(18, '\0') + " and more";
  std::string error;
  auto entries = testhost::ReadZip(z.bytes(), &error);
  ASSERT_TRUE(entries) << error;
  EXPECT_EQ(entries->size(), 1u);
}

// Archives refused from their directory, before any entry is inflated, and
// the words that say why.
TEST(ReadZip, RefusesCraftedArchives) {
  const auto bomb = Bomb(64);  // inflates to 16,513 bytes
  Item deflated{"big.bin", bomb, 1 + 64 * 258, 0, 8};
  struct Case {
    const char* what;
    Zip zip;
    testhost::ZipLimits limits;
    const char* says;
  } cases[] = {
      {"an encrypted entry", Zip{{Item{"a.txt", kHi, 3, kHiCrc, 0, 1}}}, {}, "encrypted"},
      {"a compression method other than stored or deflated",
       Zip{{Item{"a.txt", kHi, 3, kHiCrc, 12}}}, {}, "compression method 12"},
      {"a stored entry whose sizes differ", Zip{{Item{"a.txt", kHi, 4, kHiCrc}}}, {}, "sizes differ"},
      {"two directory entries sharing one local entry",
       Zip{{Stored("a.txt"), Item{"b.txt", {}, 0, 0, 0, 0, 0}}}, {}, "overlap"},
      {"more entries than the limit", Zip{{Stored("a"), Stored("b"), Stored("c")}}, {2, 1 << 20, 1 << 20},
       "3 entries; at most 2"},
      {"an entry larger than the limit", Zip{{deflated}}, {10, 16000, 1 << 20}, "big.bin: 16513 bytes inflated"},
      {"entries larger than the limit together", Zip{{deflated, Stored("a.txt")}},
       {10, 1 << 20, 16514}, "inflate to more than 16514 bytes"},
      {"an entry that inflates to more than its directory says",
       Zip{{Item{"big.bin", bomb, 100, 0, 8}}}, {}, "more than the directory says"},
      {"a directory naming more entries than it holds",
       [] {
         Zip z{{Stored("a.txt")}};
         z.extraDirectoryEntries = 1;
         return z;
       }(),
       {}, "cut short or damaged at entry 2"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(testhost::ReadZip(c.zip.bytes(), &error, c.limits)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ReadZip, ManyDirectoryEntriesOnOneLocalEntryAreRefusedUnread) {
  Zip z{{Stored("a.txt")}};
  for (int i = 0; i < 300; ++i) z.items.push_back(Item{"copy" + std::to_string(i), {}, 0, 0, 0, 0, 0});
  std::string error;
  EXPECT_FALSE(testhost::ReadZipDirectory(z.bytes(), {}, &error));
  EXPECT_NE(error.find("overlap"), std::string::npos) << error;
}

}  // namespace
