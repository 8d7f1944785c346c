// Mach-O headers read from untrusted files: thin and fat, 32 and 64 bits,
// the platform their load commands name, and files cut short or lying
// about their slices. The bytes are written here as the format lays them
// out (thin headers little-endian, the fat table big-endian).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/scratch.h"
#include "fakehost/module_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Be(Bytes* b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr uint32_t kX86_64 = 0x01000007, kArm64 = 0x0100000c, kI386 = 7;

// A thin image: mach_header(_64) and one LC_BUILD_VERSION naming `platform`
// (none when 0), `cut` bytes taken off its end.
Bytes Thin(uint32_t cpu, uint32_t platform, bool wide = true, size_t cut = 0) {
  Bytes b;
  Le(&b, wide ? 0xfeedfacf : 0xfeedface);
  Le(&b, cpu);
  Le(&b, 0);                     // cpusubtype
  Le(&b, 8);                     // MH_BUNDLE
  Le(&b, platform ? 1 : 0);      // ncmds
  Le(&b, platform ? 24 : 0);     // sizeofcmds
  Le(&b, 0);                     // flags
  if (wide) Le(&b, 0);           // reserved
  if (platform) {
    for (uint32_t v : {0x32u, 24u, platform, 0x000b0000u, 0x000b0000u, 0u}) Le(&b, v);
  }
  b.resize(b.size() + 32 - cut);
  return b;
}

// A fat file of these images, each at a 4096-byte boundary; `lie` adds that
// many bytes to the last slice's size in the table.
Bytes Fat(const std::vector<std::pair<uint32_t, Bytes>>& slices, uint32_t lie = 0) {
  Bytes b;
  Be(&b, 0xcafebabe);
  Be(&b, static_cast<uint32_t>(slices.size()));
  uint32_t at = 4096;
  for (size_t i = 0; i < slices.size(); ++i) {
    const uint32_t size = static_cast<uint32_t>(slices[i].second.size());
    for (uint32_t v : {slices[i].first, 0u, at, size + (i + 1 == slices.size() ? lie : 0), 12u})
      Be(&b, v);
    at += 4096;
  }
  b.resize(4096, 0);
  for (const auto& [cpu, image] : slices) {
    b.insert(b.end(), image.begin(), image.end());
    b.resize((b.size() + 4095) / 4096 * 4096, 0);
  }
  return b;
}

fakehost::ModuleFile Read(const Bytes& bytes, const std::string& name) {
  std::string error;
  const std::filesystem::path& dir = testhost::ScratchFolder(&error);
  EXPECT_FALSE(dir.empty()) << error;
  const std::filesystem::path p = dir / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  return fakehost::ReadModuleFile(testhost::NameOf(p));
}

TEST(MachO, ReadForItsArchitecturesAndPlatforms) {
  using F = fakehost::ModuleFile::Format;
  struct Case {
    const char* what;
    Bytes bytes;
    F format;
    std::vector<std::string> slices;  // "machine platform"
    bool fat, truncated;
    std::string target;
  };
  const Case cases[] = {
      {"thin x86-64 for macOS", Thin(kX86_64, 1), F::MachO, {"x86-64 1"}, false, false, "mac-x86-64"},
      {"thin arm64 for iOS", Thin(kArm64, 2), F::MachO, {"arm64 2"}, false, false, "ios-arm64"},
      {"thin arm64 for the simulator", Thin(kArm64, 7), F::MachO, {"arm64 7"}, false, false,
       "ios-simulator-arm64"},
      {"no platform named", Thin(kX86_64, 0), F::MachO, {"x86-64 0"}, false, false, "mac-x86-64"},
      {"32-bit i386", Thin(kI386, 1, false), F::MachO, {"i386 1"}, false, false, ""},
      {"universal", Fat({{kX86_64, Thin(kX86_64, 1)}, {kArm64, Thin(kArm64, 1)}}), F::MachO,
       {"x86-64 1", "arm64 1"}, true, false, "mac-x86-64+mac-arm64"},
      {"load commands cut short", Thin(kArm64, 1, true, 32 + 16), F::MachO, {"arm64 0"}, false,
       true, "mac-arm64"},
      {"a slice beyond the file", Fat({{kArm64, Thin(kArm64, 1)}}, 1 << 20), F::MachO, {"arm64 0"},
       true, true, "mac-arm64"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fakehost::ModuleFile f = Read(c.bytes, "m" + std::to_string(n++) + ".dylib");
    EXPECT_EQ(f.format, c.format);
    std::vector<std::string> slices;
    for (const auto& s : f.slices) slices.push_back(s.machine + " " + std::to_string(s.platform));
    EXPECT_EQ(slices, c.slices);
    EXPECT_EQ(f.fat, c.fat);
    EXPECT_EQ(f.truncated, c.truncated);
    EXPECT_EQ(fakehost::TargetOf(f), c.target);
  }
}

TEST(MachO, AFatMagicWithManySlicesIsNoModule) {
  // 0xcafebabe also begins a Java class file, whose next word is its
  // version (52 and more), never a count of slices.
  Bytes b;
  Be(&b, 0xcafebabe);
  Be(&b, 52);
  b.resize(64, 0);
  EXPECT_EQ(Read(b, "Main.class").format, fakehost::ModuleFile::Format::None);
}

}  // namespace
