// Reading a zip archive (a .xojo_plugin package): its directory checked
// first, against limits, so that a crafted archive is refused before
// anything is inflated; then its entries, stored or deflated, each checked
// against its CRC-32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testhost {

// How much an archive may hold. A real package holds some modules of a few
// megabytes and its help; these bounds leave room for far more.
struct ZipLimits {
  size_t entries = 10000;
  uint64_t entryBytes = uint64_t{256} << 20;  // one entry, inflated
  uint64_t totalBytes = uint64_t{1} << 30;    // all entries, inflated
};

// An entry as the central directory describes it.
struct ZipItem {
  std::string name;  // as stored: '/' between folders, a trailing '/' for a folder
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t packed = 0, size = 0;
  uint64_t local = 0, data = 0;  // offsets of its local header and of its data
};

// The entries of the archive `bytes`, checked: each local header and its
// data inside the archive, no two entries sharing bytes, no encrypted entry,
// stored or deflated only, and the counts and sizes within `limits`.
std::optional<std::vector<ZipItem>> ReadZipDirectory(const std::vector<uint8_t>& bytes,
                                                     const ZipLimits& limits, std::string* error);

// One entry's bytes, inflated and checked against its size and CRC-32.
std::optional<std::vector<uint8_t>> ReadZipItem(const std::vector<uint8_t>& bytes,
                                                const ZipItem& item, std::string* error);

struct ZipEntry {
  std::string name;
  std::vector<uint8_t> data;
};

// Every entry of the archive `bytes`, or nothing with `*error` saying why.
std::optional<std::vector<ZipEntry>> ReadZip(const std::vector<uint8_t>& bytes, std::string* error,
                                             const ZipLimits& limits = {});

// Whether `bytes` begin as a zip archive does.
bool LooksLikeZip(const std::vector<uint8_t>& bytes);

uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace testhost
