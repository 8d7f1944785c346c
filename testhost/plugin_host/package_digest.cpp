/*
 * Streams each file's bytes into a content hash of its own, then chains names, sizes and content
 * hashes into the one listing hash.
 */
#include "plugin_host/package_digest.h"

#include <cstdio>
#include <fstream>

namespace testhost {

uint64_t Fnv1a(std::string_view bytes, uint64_t h) {
  // Unsigned, since a signed char 0xE9 would widen to 0xFFFFFFFFFFFFFFE9 and flip the upper bits
  // of h too.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string ListingDigest(const Tree& tree) {
  uint64_t h = kFnvOffset;
  for (const auto& [name, disk] : tree.files) {
    std::ifstream in(disk, std::ios::binary);
    char buf[65536];
    uint64_t size = 0;
    uint64_t content = kFnvOffset;
    // The last, short read fails yet leaves bytes to hash: 70000 come as 65536, then 4464.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      const std::string_view part(buf, static_cast<size_t>(in.gcount()));
      content = Fnv1a(part, content);
      size += part.size();
    }
    // Name, NUL, size and content digest, NUL: no two listings run into one.
    char line[64];
    std::snprintf(line, sizeof line, "%llu:%016llx",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(content));
    h = Fnv1a(name, h);
    // The explicit length 1 keeps the NUL; a view of the bare literal would be empty.
    h = Fnv1a(std::string_view("\0", 1), h);
    h = Fnv1a(line, h);
    h = Fnv1a(std::string_view("\0", 1), h);
  }
  char out[32];
  std::snprintf(out, sizeof out, "fnv1a64:%016llx", static_cast<unsigned long long>(h));
  return out;
}

}  // namespace testhost
