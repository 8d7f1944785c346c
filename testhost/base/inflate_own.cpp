// A raw deflate decoder (RFC 1951) for targets whose toolchain has no zlib.
// Every read past the end of the input is an error at once, and the output
// never grows past the caller's limit.
#include <algorithm>
#include <array>
#include <utility>

#include "base/inflate.h"

namespace testhost {
namespace {

// Bits of the deflate stream, least significant first. Past the end every
// take answers 0 and the stream is no longer ok().
class Bits {
 public:
  Bits(const uint8_t* in, size_t size) : in_(in), size_(size) {}
  bool ok() const { return ok_; }
  uint32_t take(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (at_ >= size_) {
        ok_ = false;
        return 0;
      }
      v |= static_cast<uint32_t>((in_[at_] >> bit_) & 1) << i;
      if (++bit_ == 8) {
        bit_ = 0;
        ++at_;
      }
    }
    return v;
  }
  void align() {
    if (bit_) {
      bit_ = 0;
      ++at_;
    }
  }
  size_t bytesLeft() const { return at_ < size_ ? size_ - at_ : 0; }
  bool bytes(size_t n, std::vector<uint8_t>* out) {
    if (at_ > size_ || size_ - at_ < n) return ok_ = false;
    out->insert(out->end(), in_ + at_, in_ + at_ + n);
    at_ += n;
    return true;
  }

 private:
  const uint8_t* in_;
  size_t size_, at_ = 0;
  int bit_ = 0;
  bool ok_ = true;
};

constexpr int kMaxBits = 15;

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct Code {
  std::array<int, kMaxBits + 1> count{};
  std::vector<int> symbol;
};

// Refuses what zlib refuses: an over-subscribed set, and an incomplete one
// unless it is a single code of one bit for literals or distances. An empty
// set builds, and fails when a symbol is read from it.
bool Build(const int* lengths, int n, Code* c, bool lengthCodes = false) {
  c->count.fill(0);
  for (int i = 0; i < n; ++i) c->count[lengths[i]]++;
  int max = kMaxBits;
  while (max > 0 && c->count[max] == 0) --max;
  int left = 1;  // codes of this length still free
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - c->count[len];
    if (left < 0) return false;
  }
  if (max > 0 && left > 0 && (lengthCodes || max != 1)) return false;
  std::array<int, kMaxBits + 2> offs{};
  for (int len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + c->count[len];
  c->symbol.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i)
    if (lengths[i]) c->symbol[static_cast<size_t>(offs[lengths[i]]++)] = i;
  return true;
}

// The next symbol, or -1. A bit past the end of the input ends the decoding
// before it can complete a code: zero bits there must not read as a symbol.
int Decode(Bits& b, const Code& c) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= static_cast<int>(b.take(1));
    if (!b.ok()) return -1;
    const int count = c.count[len];
    if (code - count < first) return c.symbol[static_cast<size_t>(index + (code - first))];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                               33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

enum class Step { Done, Damaged, TooLarge };

Step Codes(Bits& b, const Code& lit, const Code& dist, size_t limit, std::vector<uint8_t>* out) {
  for (;;) {
    const int sym = Decode(b, lit);
    if (sym < 0) return Step::Damaged;
    if (sym < 256) {
      if (out->size() >= limit) return Step::TooLarge;
      out->push_back(static_cast<uint8_t>(sym));
      continue;
    }
    if (sym == 256) return Step::Done;
    const int li = sym - 257;
    if (li >= 29) return Step::Damaged;
    const size_t len = static_cast<size_t>(kLengthBase[li]) + b.take(kLengthExtra[li]);
    const int di = Decode(b, dist);
    if (di < 0 || di >= 30) return Step::Damaged;
    const size_t d = static_cast<size_t>(kDistBase[di]) + b.take(kDistExtra[di]);
    if (!b.ok() || d > out->size()) return Step::Damaged;
    if (limit - out->size() < len) return Step::TooLarge;
    for (size_t i = 0; i < len; ++i) out->push_back((*out)[out->size() - d]);
  }
}

bool Dynamic(Bits& b, Code* lit, Code* dist) {
  const int nlen = static_cast<int>(b.take(5)) + 257;
  const int ndist = static_cast<int>(b.take(5)) + 1;
  const int ncode = static_cast<int>(b.take(4)) + 4;
  if (!b.ok() || nlen > 286 || ndist > 30) return false;
  static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  int lengths[320] = {};
  for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<int>(b.take(3));
  Code lens;
  if (!b.ok() || !Build(lengths, 19, &lens, true)) return false;
  for (int i = 0; i < nlen + ndist;) {
    int sym = Decode(b, lens);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = sym;
      continue;
    }
    int value = 0, repeat = 0;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(b.take(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(b.take(3));
    } else {
      repeat = 11 + static_cast<int>(b.take(7));
    }
    if (!b.ok() || i + repeat > nlen + ndist) return false;
    while (repeat--) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;
  return Build(lengths, nlen, lit) && Build(lengths + nlen, ndist, dist);
}

const std::pair<Code, Code>& FixedCodes() {
  static const auto fixed = [] {
    std::pair<Code, Code> c;
    int l[288];
    for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Build(l, 288, &c.first);
    int d[32];  // 30 and 31 take part in the code, and are invalid symbols
    for (int& x : d) x = 5;
    Build(d, 32, &c.second);
    return c;
  }();
  return fixed;
}

}  // namespace

Inflated InflateOwn(const uint8_t* in, size_t size, size_t limit) {
  Bits b(in, size);
  std::vector<uint8_t> out;
  Inflated r;
  for (bool last = false; !last;) {
    last = b.take(1);
    const uint32_t type = b.take(2);
    if (!b.ok()) return r;
    Step step = Step::Done;
    if (type == 0) {
      b.align();
      std::vector<uint8_t> head;
      if (!b.bytes(4, &head)) return r;
      const unsigned len = head[0] | head[1] << 8, nlen = head[2] | head[3] << 8;
      if ((len ^ 0xFFFF) != nlen) return r;
      // As zlib copies it: what the input holds of the block, up to the limit.
      if (limit - out.size() < std::min<size_t>(len, b.bytesLeft())) step = Step::TooLarge;
      else if (!b.bytes(len, &out)) return r;
    } else if (type == 1) {
      step = Codes(b, FixedCodes().first, FixedCodes().second, limit, &out);
    } else if (type == 2) {
      Code lit, dist;
      step = Dynamic(b, &lit, &dist) ? Codes(b, lit, dist, limit, &out) : Step::Damaged;
    } else {
      return r;
    }
    if (step == Step::TooLarge) {
      r.error = InflateError::TooLarge;
      return r;
    }
    if (step == Step::Damaged) return r;
  }
  r.data = std::move(out);
  return r;
}

}  // namespace testhost
