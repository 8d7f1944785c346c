// Reading a zip archive (a .xojo_plugin package): its entries stored or
// deflated, each checked against its CRC-32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testhost {

struct ZipEntry {
  std::string name;  // as stored: '/' between folders, a trailing '/' for a folder
  std::vector<uint8_t> data;
};

// Every entry of the archive `bytes`, or nothing with `*error` saying why.
std::optional<std::vector<ZipEntry>> ReadZip(const std::vector<uint8_t>& bytes, std::string* error);

// Whether `bytes` begin as a zip archive does.
bool LooksLikeZip(const std::vector<uint8_t>& bytes);

// The raw deflate stream `in` decoded, or nothing when it is malformed.
std::optional<std::vector<uint8_t>> Inflate(const uint8_t* in, size_t size);

uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace testhost
