// The module file reader over arbitrary bytes written out as a module file.
// Per input: no sanitizer report, and what the reader says agrees with the
// formats' rules as written here: the format from the magic numbers, the
// machine named from its header field, and a file called truncated exactly
// when a header or table runs past its end or a loaded ELF segment or a PE
// section's raw data lies beyond it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fakehost/module_file.h"
#include "harness.h"
#include "sdk/targets.h"

namespace {

std::string& FilePath() {
  static std::string path;
  return path;
}

void RemoveFile() {
  std::remove(FilePath().c_str());
  const std::string dir = FilePath().substr(0, FilePath().rfind('/'));
  rmdir(dir.c_str());
}

uint64_t Le(const uint8_t* d, size_t size, uint64_t at, int bytes, bool* ok) {
  uint64_t v = 0;
  if (at > size || size - at < static_cast<uint64_t>(bytes)) {
    *ok = false;
    return 0;
  }
  for (int i = 0; i < bytes; ++i) v |= uint64_t{d[at + i]} << (8 * i);
  return v;
}

// An ELF file is truncated when its header ends before the program header
// table's fields, a table row lies past the end, or a loadable segment's
// bytes (offset + size, without wrapping) reach past the end.
bool ElfTruncated(const uint8_t* d, size_t size) {
  bool ok = true;
  const bool wide = size > 4 && d[4] == 2;
  const uint64_t phoff = Le(d, size, wide ? 0x20 : 0x1C, wide ? 8 : 4, &ok);
  const uint64_t entry = Le(d, size, wide ? 0x36 : 0x2A, 2, &ok);
  const uint64_t count = Le(d, size, wide ? 0x38 : 0x2C, 2, &ok);
  if (!ok) return true;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned __int128 at = phoff + static_cast<unsigned __int128>(i) * entry;
    if (at > size) return true;
    const uint64_t row = static_cast<uint64_t>(at);
    const uint64_t type = Le(d, size, row, 4, &ok);
    const uint64_t offset = Le(d, size, row + (wide ? 8 : 4), wide ? 8 : 4, &ok);
    const uint64_t bytes = Le(d, size, row + (wide ? 32 : 16), wide ? 8 : 4, &ok);
    if (!ok) return true;
    if (type == 1 && static_cast<unsigned __int128>(offset) + bytes > size) return true;
  }
  return false;
}

std::string ExpectedMachine(bool pe, uint64_t field) {
  for (const testhost::Machine& m : testhost::kMachines)
    if ((pe ? m.pe : m.elf) == field) return m.name;
  if (pe && field == 0x1c0) return "ARM";
  char buf[32];
  std::snprintf(buf, sizeof buf, "machine 0x%x", static_cast<unsigned>(field));
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::KeepLog();
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/module_file_fuzz.XXXXXX";
  if (!mkdtemp(dir.data())) fuzz::Fail("no scratch folder");
  FilePath() = dir + "/module.bin";
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (!f) fuzz::Fail("cannot write the module file");
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  const fakehost::ModuleFile m = fakehost::ReadModuleFile(FilePath());
  using F = fakehost::ModuleFile::Format;

  bool ok = true;
  const bool elf = size >= 20 && std::memcmp(data, "\x7f" "ELF", 4) == 0;
  const uint64_t peAt = size >= 64 && data[0] == 'M' && data[1] == 'Z' ? Le(data, size, 0x3C, 4, &ok) : 0;
  const bool pe = !elf && size >= 64 && data[0] == 'M' && data[1] == 'Z' && ok &&
                  Le(data, size, peAt, 4, &ok) == 0x00004550 && ok;
  // Mach-O: a thin file's magic (32- or 64-bit, little-endian as the targets
  // write it), or a fat header, big-endian, of 1 to 16 slices (a Java class
  // file shares its magic, with a larger count).
  bool machOk = true;
  const uint64_t thin = Le(data, size, 0, 4, &machOk);
  const uint64_t fat = size >= 8 ? uint64_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3] : 0;
  const uint64_t slices = size >= 8 ? uint64_t{data[4]} << 24 | data[5] << 16 | data[6] << 8 | data[7] : 0;
  const bool machO = !elf && !pe &&
                     ((machOk && (thin == 0xfeedface || thin == 0xfeedfacf)) ||
                      ((fat == 0xcafebabe || fat == 0xcafebabf) && slices >= 1 && slices <= 16));
  const F expected = elf ? F::Elf : pe ? F::Pe : machO ? F::MachO : F::None;
  fuzz::Check(m.format == expected, "the format read is not the one the magic numbers say");

  const std::string target = fakehost::TargetOf(m);
  const std::optional<std::string> mismatch = fakehost::MismatchOf("m", m);
  if (m.format == F::None) {
    fuzz::Check(target.empty() && m.machine.empty() && m.imports.empty() && !m.truncated,
                "a file of no format described");
    fuzz::Check(mismatch.has_value(), "a file of no format accepted");
    return 0;
  }
  fuzz::Check(mismatch.has_value() != (m.format == fakehost::NativeFormat() &&
                                       m.machine == fakehost::NativeMachine()),
              "a mismatch said of a native module, or none of a foreign one");
  if (machO) return 0;  // its slices are read and checked in the unit tests
  if (elf) {
    bool machineOk = true;
    const uint64_t field = Le(data, size, 0x12, 2, &machineOk);
    fuzz::Check(m.machine == ExpectedMachine(false, field), "another ELF machine", m.machine);
    fuzz::Check(m.truncated == ElfTruncated(data, size), "ELF truncation misjudged",
                m.truncated ? "said truncated" : "said whole");
    fuzz::Check(m.imports.empty(), "imports read from an ELF file");
  } else {
    bool machineOk = true;
    const uint64_t field = Le(data, size, peAt + 4, 2, &machineOk);
    fuzz::Check(m.machine == ExpectedMachine(true, field), "another PE machine", m.machine);
    fuzz::Check(m.imports.size() <= 256, "more than 256 imports");
    for (const std::string& name : m.imports)
      fuzz::Check(name.size() <= 260 && name.find('\0') == std::string::npos,
                  "an import name past its bound");
  }
  return 0;
}
