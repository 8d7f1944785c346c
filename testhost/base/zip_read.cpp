/*
 * Finds a zip archive's end record, walks the central directory it points to, and gives back the
 * entries' bytes. ReadZipDirectory settles the offsets, sizes and limits first and inflates
 * nothing. ReadZipItem then reads at those offsets without checking them again, so an item must
 * come from ReadZipDirectory on the same bytes. ReadZip runs the two in that order and gives up at
 * the first entry that fails. A failure returns nothing and puts one sentence in *error, which
 * must not be null.
 */
#include "base/zip_read.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/inflate.h"

namespace testhost {

namespace {

template <class T>
bool At(const std::vector<uint8_t>& d, uint64_t offset, T* out) {
  // The offset is compared before the subtraction, so d.size() - offset cannot wrap for an offset
  // past the end. memcpy is used because zip fields lie at unaligned offsets.
  if (offset > d.size() || d.size() - offset < sizeof(T)) return false;
  std::memcpy(out, d.data() + offset, sizeof(T));
  return true;
}

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;

struct End {
  uint64_t at = 0;
  uint16_t count = 0;
  uint32_t dirSize = 0, dirOffset = 0;
};

// The end record, searched back from the end past a comment of up to 64 KB.
// A comment may hold the signature's bytes itself: the record is the one
// whose directory ends where it begins.
std::optional<End> FindEnd(const std::vector<uint8_t>& d) {
  // The record's fixed part is 22 bytes. Without this test d.size() - 22 would wrap to a huge
  // position.
  if (d.size() < 22) return std::nullopt;
  std::optional<End> fallback;
  for (uint64_t at = d.size() - 22;; --at) {
    uint32_t sig = 0;
    End e;
    e.at = at;
    uint16_t commentLen = 0;
    if (At(d, at, &sig) && sig == kEndSignature && At(d, at + 10, &e.count) &&
        At(d, at + 12, &e.dirSize) && At(d, at + 16, &e.dirOffset) &&
        At(d, at + 20, &commentLen) && at + 22 + commentLen <= d.size()) {
      // The sum is made in 64 bits so that two large 32-bit fields cannot wrap round to match
      // `at`.
      if (uint64_t{e.dirOffset} + e.dirSize == at) return e;
      // The candidate nearest the end whose comment reaches exactly to the end of the bytes is
      // kept, in case no record has a directory that ends right where it begins.
      if (!fallback && at + 22 + commentLen == d.size()) fallback = e;
    }
    // `at` is unsigned, so the loop must leave at 0 before --at wraps. The other bound is the
    // furthest a record can lie from the end: 22 bytes and a comment of 65535.
    if (at == 0 || d.size() - at >= 22 + 0xFFFF) break;
  }
  return fallback;
}

// For messages: 268435456 gives "256 MiB", while 1000, no whole number of MiB, gives "1000 bytes".
std::string Size(uint64_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

std::optional<std::vector<ZipItem>> ReadZipDirectory(const std::vector<uint8_t>& d,
                                                     const ZipLimits& limits, std::string* error) {
  const std::optional<End> end = FindEnd(d);
  if (!end) {
    *error = "not a zip archive: no end of central directory";
    return std::nullopt;
  }
  // All ones in these fields mean that the real value stands in a zip64 record, so they must not
  // be used as an offset or a count.
  if (end->dirOffset == 0xFFFFFFFFu || end->count == 0xFFFF) {
    *error = "a zip64 archive, which this reader does not take";
    return std::nullopt;
  }
  if (end->count > limits.entries) {
    *error = "the archive has " + std::to_string(end->count) + " entries; at most " +
             std::to_string(limits.entries) + " are read";
    return std::nullopt;
  }
  std::vector<ZipItem> items;
  uint64_t total = 0;
  uint64_t at = end->dirOffset;
  for (uint16_t i = 0; i < end->count; ++i) {
    uint32_t sig = 0, crc = 0, packed = 0, size = 0, local = 0;
    uint16_t flags = 0, method = 0, nameLen = 0, extraLen = 0, commentLen = 0;
    // The At calls come before the last test on purpose: once the field at 42 has been read, `at`
    // is known to lie inside the bytes and d.size() - at cannot wrap.
    if (!At(d, at, &sig) || sig != kEntrySignature || !At(d, at + 8, &flags) ||
        !At(d, at + 10, &method) || !At(d, at + 16, &crc) || !At(d, at + 20, &packed) ||
        !At(d, at + 24, &size) || !At(d, at + 28, &nameLen) || !At(d, at + 30, &extraLen) ||
        !At(d, at + 32, &commentLen) || !At(d, at + 42, &local) || d.size() - at < 46u + nameLen) {
      *error = "the central directory is cut short or damaged at entry " + std::to_string(i + 1);
      return std::nullopt;
    }
    ZipItem e;
    e.name.assign(reinterpret_cast<const char*>(d.data() + at + 46), nameLen);
    e.method = method;
    e.crc = crc;
    e.packed = packed;
    e.size = size;
    e.local = local;
    // This may step past the end of the bytes. The next round's first At then fails and reports
    // the entry as cut short.
    at += 46ull + nameLen + extraLen + commentLen;
    if (flags & 0x41) {  // encrypted, traditionally or strongly
      *error = e.name + ": an encrypted entry, which this reader does not take";
      return std::nullopt;
    }
    if (method != 0 && method != 8) {
      *error = e.name + ": compression method " + std::to_string(method) +
               " (this reader takes stored and deflated entries)";
      return std::nullopt;
    }
    if (packed == 0xFFFFFFFFu || size == 0xFFFFFFFFu || local == 0xFFFFFFFFu) {
      *error = e.name + ": a zip64 entry, which this reader does not take";
      return std::nullopt;
    }
    // ReadZipItem copies `packed` bytes of a stored entry, and the limits below are applied to
    // `size`, so the two must agree.
    if (method == 0 && packed != size) {
      *error = e.name + ": a stored entry whose sizes differ";
      return std::nullopt;
    }
    uint16_t localName = 0, localExtra = 0;
    uint32_t localSig = 0;
    if (!At(d, local, &localSig) || localSig != kLocalSignature || !At(d, local + 26ull, &localName) ||
        !At(d, local + 28ull, &localExtra)) {
      *error = e.name + ": its local header is missing or damaged";
      return std::nullopt;
    }
    // The local header repeats the name and has an extra field of its own, whose length may differ
    // from the directory's, so its lengths are the ones that count. A header at 0 with a name of 5
    // bytes and no extra field puts the data at 35.
    e.data = uint64_t{local} + 30 + localName + localExtra;
    if (e.data > d.size() || d.size() - e.data < packed) {
      *error = e.name + ": its data end past the end of the archive";
      return std::nullopt;
    }
    if (size > limits.entryBytes) {
      *error = e.name + ": " + Size(size) + " inflated; an entry may have " + Size(limits.entryBytes);
      return std::nullopt;
    }
    total += size;
    if (total > limits.totalBytes) {
      *error = "the archive's entries inflate to more than " + Size(limits.totalBytes);
      return std::nullopt;
    }
    items.push_back(std::move(e));
  }
  // Each entry's bytes are its own: two directory entries naming one local
  // entry, or entries that overlap, would make a small archive inflate to
  // many times its size.
  std::vector<const ZipItem*> byPlace;
  for (const ZipItem& e : items) byPlace.push_back(&e);
  // Sorted by start, it is enough to compare neighbours: if an entry reaches into any later one,
  // it also reaches into the next, which starts no later. Two items with the same `local` are
  // caught too, as an entry ends at least 30 bytes after its start.
  std::sort(byPlace.begin(), byPlace.end(),
            [](const ZipItem* a, const ZipItem* b) { return a->local < b->local; });
  for (size_t i = 0; i < byPlace.size(); ++i) {
    const ZipItem& e = *byPlace[i];
    const uint64_t endsAt = e.data + e.packed;
    const bool intoNext = i + 1 < byPlace.size() && byPlace[i + 1]->local < endsAt;
    const bool intoDirectory = e.local < uint64_t{end->dirOffset} + end->dirSize && endsAt > end->dirOffset;
    if (intoNext || intoDirectory) {
      *error = e.name + ": its data overlap " +
               (intoNext ? "those of " + byPlace[i + 1]->name : std::string("the central directory"));
      return std::nullopt;
    }
  }
  return items;
}

std::optional<std::vector<uint8_t>> ReadZipItem(const std::vector<uint8_t>& d, const ZipItem& e,
                                                std::string* error) {
  std::vector<uint8_t> data;
  if (e.method == 0) {
    data.assign(d.begin() + static_cast<ptrdiff_t>(e.data),
                d.begin() + static_cast<ptrdiff_t>(e.data + e.packed));
  } else {
    // The size the directory gave, already held to the limits, bounds the output, so data that
    // inflate further end as TooLarge.
    Inflated out = Inflate(d.data() + e.data, e.packed, e.size);
    if (!out.data) {
      *error = e.name + (out.error == InflateError::TooLarge
                             ? ": its deflated data inflate to more than the directory says"
                             : ": its deflated data are damaged");
      return std::nullopt;
    }
    data = std::move(*out.data);
  }
  // The size test also catches deflated data that end early, with fewer bytes than the directory
  // promised.
  if (data.size() != e.size || Crc32(data.data(), data.size()) != e.crc) {
    *error = e.name + ": its size or CRC-32 does not match the directory";
    return std::nullopt;
  }
  return data;
}

std::optional<std::vector<ZipEntry>> ReadZip(const std::vector<uint8_t>& d, std::string* error,
                                             const ZipLimits& limits) {
  std::optional<std::vector<ZipItem>> items = ReadZipDirectory(d, limits, error);
  if (!items) return std::nullopt;
  std::vector<ZipEntry> entries;
  for (const ZipItem& item : *items) {
    std::optional<std::vector<uint8_t>> data = ReadZipItem(d, item, error);
    if (!data) return std::nullopt;
    entries.push_back({item.name, std::move(*data)});
  }
  return entries;
}

// The table holds the remainder of each byte value for the reflected polynomial, so the loop takes
// a byte at a time instead of a bit. It is built once, on the first call. Empty input gives 0, as
// the starting and final inversions cancel.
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
  // The signature is that of a local header or, for an archive without entries, of the end record.
  // An archive with other bytes in front gives false here, though FindEnd, which searches from the
  // end, may still find its record.
  return d.size() >= 4 && d[0] == 'P' && d[1] == 'K' &&
         ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6));
}

}  // namespace testhost
