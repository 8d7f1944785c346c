#include "base/zip_read.h"

#include <array>
#include <cstring>

namespace testhost {

namespace {

// Bits of the deflate stream, least significant first.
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
  bool bytes(size_t n, std::vector<uint8_t>* out) {
    if (size_ - at_ < n || at_ > size_) return ok_ = false;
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

bool Build(const int* lengths, int n, Code* c) {
  c->count.fill(0);
  for (int i = 0; i < n; ++i) c->count[lengths[i]]++;
  int left = 1;  // codes of this length still free: more used than exist is malformed
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - c->count[len];
    if (left < 0) return false;
  }
  std::array<int, kMaxBits + 2> offs{};
  for (int len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + c->count[len];
  c->symbol.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i)
    if (lengths[i]) c->symbol[static_cast<size_t>(offs[lengths[i]]++)] = i;
  return true;
}

int Decode(Bits& b, const Code& c) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= static_cast<int>(b.take(1));
    const int count = c.count[len];
    if (code - count < first) return c.symbol[static_cast<size_t>(index + (code - first))];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
    if (!b.ok()) return -1;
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

bool Codes(Bits& b, const Code& lit, const Code& dist, std::vector<uint8_t>* out) {
  for (;;) {
    const int sym = Decode(b, lit);
    if (sym < 0) return false;
    if (sym < 256) {
      out->push_back(static_cast<uint8_t>(sym));
      continue;
    }
    if (sym == 256) return true;
    const int li = sym - 257;
    if (li >= 29) return false;
    const size_t len = static_cast<size_t>(kLengthBase[li]) + b.take(kLengthExtra[li]);
    const int di = Decode(b, dist);
    if (di < 0 || di >= 30) return false;
    const size_t d = static_cast<size_t>(kDistBase[di]) + b.take(kDistExtra[di]);
    if (!b.ok() || d > out->size()) return false;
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
  if (!Build(lengths, 19, &lens)) return false;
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
    if (i + repeat > nlen + ndist) return false;
    while (repeat--) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;
  return Build(lengths, nlen, lit) && Build(lengths + nlen, ndist, dist);
}

template <class T>
bool At(const std::vector<uint8_t>& d, uint64_t offset, T* out) {
  if (offset > d.size() || d.size() - offset < sizeof(T)) return false;
  std::memcpy(out, d.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> Inflate(const uint8_t* in, size_t size) {
  Bits b(in, size);
  std::vector<uint8_t> out;
  for (bool last = false; !last;) {
    last = b.take(1);
    const uint32_t type = b.take(2);
    if (!b.ok()) return std::nullopt;
    if (type == 0) {
      b.align();
      std::vector<uint8_t> head;
      if (!b.bytes(4, &head)) return std::nullopt;
      const unsigned len = head[0] | head[1] << 8, nlen = head[2] | head[3] << 8;
      if ((len ^ 0xFFFF) != nlen || !b.bytes(len, &out)) return std::nullopt;
    } else if (type == 1) {
      static const auto fixed = [] {
        std::pair<Code, Code> c;
        int l[288];
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        Build(l, 288, &c.first);
        int d[30];
        for (int& x : d) x = 5;
        Build(d, 30, &c.second);
        return c;
      }();
      if (!Codes(b, fixed.first, fixed.second, &out)) return std::nullopt;
    } else if (type == 2) {
      Code lit, dist;
      if (!Dynamic(b, &lit, &dist) || !Codes(b, lit, dist, &out)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool LooksLikeZip(const std::vector<uint8_t>& d) {
  return d.size() >= 4 && d[0] == 'P' && d[1] == 'K' &&
         ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6));
}

std::optional<std::vector<ZipEntry>> ReadZip(const std::vector<uint8_t>& d, std::string* error) {
  // The end record, searched back from the end past a comment of up to 64 KB.
  uint64_t end = UINT64_MAX;
  for (uint64_t at = d.size() >= 22 ? d.size() - 22 : 0; d.size() >= 22; --at) {
    uint32_t sig = 0;
    if (At(d, at, &sig) && sig == 0x06054b50) {
      end = at;
      break;
    }
    if (at == 0 || d.size() - at > 22 + 0xFFFF) break;
  }
  uint16_t count = 0;
  uint32_t dirSize = 0, dirOffset = 0;
  if (end == UINT64_MAX || !At(d, end + 10, &count) || !At(d, end + 12, &dirSize) ||
      !At(d, end + 16, &dirOffset)) {
    *error = "not a zip archive: no end of central directory";
    return std::nullopt;
  }
  if (dirOffset == 0xFFFFFFFFu || count == 0xFFFF) {
    *error = "a zip64 archive, which this reader does not take";
    return std::nullopt;
  }
  std::vector<ZipEntry> entries;
  uint64_t at = dirOffset;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t sig = 0, crc = 0, packed = 0, size = 0, local = 0;
    uint16_t method = 0, nameLen = 0, extraLen = 0, commentLen = 0;
    if (!At(d, at, &sig) || sig != 0x02014b50 || !At(d, at + 10, &method) ||
        !At(d, at + 16, &crc) || !At(d, at + 20, &packed) || !At(d, at + 24, &size) ||
        !At(d, at + 28, &nameLen) || !At(d, at + 30, &extraLen) ||
        !At(d, at + 32, &commentLen) || !At(d, at + 42, &local) || d.size() - at < 46u + nameLen) {
      *error = "the central directory is cut short or damaged at entry " + std::to_string(i + 1);
      return std::nullopt;
    }
    ZipEntry e;
    e.name.assign(reinterpret_cast<const char*>(d.data() + at + 46), nameLen);
    at += 46ull + nameLen + extraLen + commentLen;
    uint16_t localName = 0, localExtra = 0;
    uint32_t localSig = 0;
    if (!At(d, local, &localSig) || localSig != 0x04034b50 || !At(d, local + 26ull, &localName) ||
        !At(d, local + 28ull, &localExtra)) {
      *error = e.name + ": its local header is missing or damaged";
      return std::nullopt;
    }
    const uint64_t data = uint64_t{local} + 30 + localName + localExtra;
    if (data > d.size() || d.size() - data < packed) {
      *error = e.name + ": its data end past the end of the archive";
      return std::nullopt;
    }
    if (method == 0) {
      e.data.assign(d.begin() + static_cast<ptrdiff_t>(data),
                    d.begin() + static_cast<ptrdiff_t>(data + packed));
    } else if (method == 8) {
      std::optional<std::vector<uint8_t>> out = Inflate(d.data() + data, packed);
      if (!out) {
        *error = e.name + ": its deflated data are damaged";
        return std::nullopt;
      }
      e.data = std::move(*out);
    } else {
      *error = e.name + ": compression method " + std::to_string(method) +
               " (this reader takes stored and deflated entries)";
      return std::nullopt;
    }
    if (e.data.size() != size || Crc32(e.data.data(), e.data.size()) != crc) {
      *error = e.name + ": its size or CRC-32 does not match the directory";
      return std::nullopt;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace testhost
