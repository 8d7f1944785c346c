// The module file reader's judgement of ELF files: a file is cut short when
// its program header table or a loadable segment's bytes run past its end,
// whatever the sizes in its header, which are the module's to choose.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fakehost/module_file.h"

namespace {

void Put(std::vector<uint8_t>* b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An ELF shared object of `size` bytes for arm64 with one program header of
// `type` at 0x40 whose bytes are [offset, offset + fileSize).
std::vector<uint8_t> Elf(bool wide, size_t size, uint32_t type, uint64_t offset, uint64_t fileSize) {
  std::vector<uint8_t> b(size, 0);
  b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = wide ? 2 : 1, b[5] = 1, b[6] = 1;
  Put(&b, 0x10, 3, 2);    // ET_DYN
  Put(&b, 0x12, 183, 2);  // EM_AARCH64
  if (wide) {
    Put(&b, 0x20, 0x40, 8);  // e_phoff
    Put(&b, 0x36, 56, 2);    // e_phentsize
    Put(&b, 0x38, 1, 2);     // e_phnum
    Put(&b, 0x40, type, 4);
    Put(&b, 0x48, offset, 8);
    Put(&b, 0x60, fileSize, 8);
  } else {
    Put(&b, 0x1C, 0x40, 4);
    Put(&b, 0x2A, 32, 2);
    Put(&b, 0x2C, 1, 2);
    Put(&b, 0x40, type, 4);
    Put(&b, 0x44, offset, 4);
    Put(&b, 0x50, fileSize, 4);
  }
  return b;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t size) {
  b.resize(size);
  return b;
}

TEST(ReadModuleFile, AnElfFileIsCutShortWhenASegmentRunsPastItsEnd) {
  constexpr uint64_t kMax = ~uint64_t{0};
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool truncated;
  } cases[] = {
      {"64-bit, the segment is the whole file", Elf(true, 0x100, 1, 0, 0x100), false},
      {"64-bit, the segment ends one byte past the file", Elf(true, 0x100, 1, 0, 0x101), true},
      {"64-bit, offset and size wrap round to 0", Elf(true, 0x100, 1, 0x80, kMax - 0x7F), true},
      {"64-bit, offset past the end, size wrapping", Elf(true, 0x100, 1, kMax, 1), true},
      {"64-bit, a segment that is not loaded may lie anywhere", Elf(true, 0x100, 2, 0x80, kMax), false},
      {"64-bit, the program header row cut short", Cut(Elf(true, 0x100, 1, 0, 0x10), 0x60), true},
      {"32-bit, the segment is the whole file", Elf(false, 0x80, 1, 0, 0x80), false},
      {"32-bit, offset and size past 4 GiB together", Elf(false, 0x80, 1, 0x40, 0xFFFFFFF0), true},
  };
  const std::string path = testing::TempDir() + "module_file_test.so";
  for (const auto& c : cases) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    const fakehost::ModuleFile m = fakehost::ReadModuleFile(path);
    EXPECT_EQ(m.format, fakehost::ModuleFile::Format::Elf) << c.what;
    EXPECT_EQ(m.machine, "arm64") << c.what;
    EXPECT_EQ(m.truncated, c.truncated) << c.what;
  }
  std::remove(path.c_str());
}

}  // namespace
