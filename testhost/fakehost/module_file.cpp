/*
 * Reads a whole file into memory, tells its format from its leading bytes, and walks that format's
 * headers to fill a ModuleFile. The readers go through one bounds-checked copy, and headers that
 * point past the end set `truncated` instead of stopping the report, so the machine can still be
 * named. The second half turns the result into words: the format and machine are looked up as a
 * target, and MismatchOf builds the message for a file this plugin-host does not load.
 */
#include "fakehost/module_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/paths.h"
#include "sdk/targets.h"

namespace fakehost {
namespace {

// Copies sizeof(T) bytes in the running machine's byte order, with memcpy because the offset may
// be unaligned. The offset is compared first so that the subtraction cannot wrap. On failure `out`
// is left alone, so a caller that ignores the answer keeps its initial zero.
template <class T>
bool At(const std::vector<uint8_t>& d, uint64_t offset, T* out) {
  if (offset > d.size() || d.size() - offset < sizeof(T)) return false;
  std::memcpy(out, d.data() + offset, sizeof(T));
  return true;
}

enum class Field { Elf, Pe, MachO };

// Each format numbers machines in its own way, so `field` picks the column to compare. A number in
// no row comes back as text such as "machine 0x1234".
std::string MachineName(Field field, uint32_t m) {
  for (const testhost::Machine& r : testhost::kMachines)
    if ((field == Field::Elf ? r.elf : field == Field::Pe ? r.pe : r.macho) == m) return r.name;
  const bool pe = field == Field::Pe;
  if (pe && m == 0x1c0) return "ARM";  // ARM without Thumb-2
  char buf[32];
  std::snprintf(buf, sizeof buf, "machine 0x%x", m);
  return buf;
}

void ReadElf(const std::vector<uint8_t>& d, ModuleFile* f) {
  uint16_t machine = 0;
  At(d, 0x12, &machine);
  f->machine = MachineName(Field::Elf, machine);
  // Do the loaded segments lie inside the file? The header's fields by class.
  const bool wide = d.size() > 4 && d[4] == 2;
  uint64_t phoff = 0;
  uint32_t phoff32 = 0;
  uint16_t size = 0, count = 0;
  const bool head = wide ? At(d, 0x20, &phoff) && At(d, 0x36, &size) && At(d, 0x38, &count)
                         : At(d, 0x1C, &phoff32) && At(d, 0x2A, &size) && At(d, 0x2C, &count);
  if (!wide) phoff = phoff32;
  if (!head) {
    f->truncated = true;
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    uint64_t offset = 0, fileSize = 0;
    uint32_t offset32 = 0, fileSize32 = 0;
    // Worked out in 64 bits: a table at 64 with 56-byte rows has row 2 at 176.
    const uint64_t at = phoff + uint64_t{i} * size;
    const bool row = wide ? At(d, at, &type) && At(d, at + 8, &offset) && At(d, at + 32, &fileSize)
                          : At(d, at, &type) && At(d, at + 4, &offset32) &&
                                At(d, at + 16, &fileSize32);
    if (!wide) {
      offset = offset32;
      fileSize = fileSize32;
    }
    // The table itself runs past the end, so the rows after this one cannot be read either.
    if (!row) {
      f->truncated = true;
      return;
    }
    // Compared without adding: the header's sizes may wrap round.
    if (type == 1 && (offset > d.size() || fileSize > d.size() - offset)) f->truncated = true;
  }
}

// `pe` is the offset of the PE signature. The COFF header starts 4 bytes after it and the optional
// header 24 bytes after it.
void ReadPe(const std::vector<uint8_t>& d, uint32_t pe, ModuleFile* f) {
  uint16_t machine = 0, sections = 0, optionalSize = 0, magic = 0;
  At(d, pe + 4, &machine);
  f->machine = MachineName(Field::Pe, machine);
  if (!At(d, pe + 6, &sections) || !At(d, pe + 20, &optionalSize) || !At(d, pe + 24, &magic)) {
    f->truncated = true;
    return;
  }
  // The section table follows the optional header, whose size varies: with pe 128 and optionalSize
  // 240 it starts at 392.
  const uint64_t table = uint64_t{pe} + 24 + optionalSize;
  struct Section {
    uint32_t va, virtualSize, rawSize, raw;
  };
  std::vector<Section> secs;
  for (uint16_t i = 0; i < sections; ++i) {
    Section s{};
    const uint64_t at = table + 40ull * i;
    if (!At(d, at + 8, &s.virtualSize) || !At(d, at + 12, &s.va) || !At(d, at + 16, &s.rawSize) ||
        !At(d, at + 20, &s.raw)) {
      f->truncated = true;
      return;
    }
    if (uint64_t{s.raw} + s.rawSize > d.size()) f->truncated = true;
    secs.push_back(s);
  }
  // Imports are given as addresses in the loaded image, so they are mapped back through the
  // section that holds them. With va 0x1000 and raw 0x400, address 0x1234 is at file offset 0x634.
  // The result may still lie past the end of the file, so readers check it again.
  auto fileOffset = [&](uint32_t rva) -> std::optional<uint64_t> {
    for (const Section& s : secs)
      if (rva >= s.va && rva - s.va < std::max(s.virtualSize, s.rawSize))
        return uint64_t{s.raw} + (rva - s.va);
    return std::nullopt;
  };
  // The import directory: data directory 1, after 96 (PE32) or 112 (PE32+) bytes.
  const uint64_t dirs = uint64_t{pe} + 24 + (magic == 0x20b ? 112 : 96);
  uint32_t importRva = 0;
  // A module without an import directory is no error; its list just stays empty.
  if (!At(d, dirs + 8, &importRva) || importRva == 0) return;
  std::optional<uint64_t> at = fileOffset(importRva);
  // Descriptors are 20 bytes with the name's address at 12, and one with a zero name ends the
  // list. The limit of 256 bounds the walk when no such end comes.
  for (int i = 0; at && i < 256; ++i) {
    uint32_t nameRva = 0;
    if (!At(d, *at + 20ull * i + 12, &nameRva) || nameRva == 0) break;
    std::optional<uint64_t> name = fileOffset(nameRva);
    if (!name || *name >= d.size()) break;
    std::string s;
    // The name ends at its zero byte, at the end of the file or at 260 characters, whichever comes
    // first.
    for (uint64_t k = *name; k < d.size() && d[k] && s.size() < 260; ++k)
      s += static_cast<char>(d[k]);
    f->imports.push_back(s);
  }
}

// Reverses the bytes of a value read on a little-endian machine: CA FE BA BE is read as 0xBEBAFECA
// and returned as 0xCAFEBABE. Past the end it gives 0, which a caller cannot tell from a stored 0.
uint32_t BigEndian(const std::vector<uint8_t>& d, uint64_t offset) {
  uint32_t v = 0;
  if (!At(d, offset, &v)) return 0;
  return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

uint64_t BigEndian64(const std::vector<uint8_t>& d, uint64_t offset) {
  return (uint64_t{BigEndian(d, offset)} << 32) | BigEndian(d, offset + 4);
}

constexpr uint32_t kMachO32 = 0xfeedface, kMachO64 = 0xfeedfacf;
constexpr uint32_t kFat = 0xcafebabe, kFat64 = 0xcafebabf;
constexpr uint32_t kMostFatSlices = 16;  // beyond that, a Java class file shares the magic

// One thin Mach-O image at `at`: its machine, and the platform its load
// commands name. False when it is no Mach-O image.
bool ReadThin(const std::vector<uint8_t>& d, uint64_t at, ModuleFile::Slice* s, bool* truncated) {
  uint32_t magic = 0, cputype = 0, ncmds = 0, sizeofcmds = 0;
  if (!At(d, at, &magic) || (magic != kMachO32 && magic != kMachO64)) return false;
  At(d, at + 4, &cputype);
  s->machine = MachineName(Field::MachO, cputype);
  // Still true, because the magic has already shown that this is a Mach-O image, only one cut
  // short.
  if (!At(d, at + 16, &ncmds) || !At(d, at + 20, &sizeofcmds)) {
    *truncated = true;
    return true;
  }
  // The load commands follow the header, which is 32 bytes in a 64-bit image and 28 in a 32-bit
  // one.
  uint64_t cmd = at + (magic == kMachO64 ? 32 : 28);
  const uint64_t end = cmd + sizeofcmds;
  if (end > d.size()) *truncated = true;
  // Bounded by the header's count, by a fixed limit and by the commands' stated extent. A command
  // is at least its type and size, 8 bytes; accepting a size of 0 would leave `cmd` where it is.
  for (uint32_t i = 0; i < ncmds && i < 4096 && cmd < end; ++i) {
    uint32_t type = 0, size = 0, platform = 0;
    if (!At(d, cmd, &type) || !At(d, cmd + 4, &size) || size < 8) {
      *truncated = true;
      break;
    }
    // LC_BUILD_VERSION names the platform; the older LC_VERSION_MIN_*
    // commands stand for one (iOS's on an Intel machine is the simulator's).
    const bool intel = s->machine == "x86-64" || s->machine == "i386";
    if (type == 0x32 && At(d, cmd + 8, &platform)) s->platform = platform;
    else if (type == 0x24) s->platform = 1;
    else if (type == 0x25) s->platform = intel ? 7 : 2;
    cmd += size;
  }
  return true;
}

// A fat file: each slice's header, where the table says it lies.
void ReadFat(const std::vector<uint8_t>& d, bool wide, ModuleFile* f) {
  const uint32_t count = BigEndian(d, 4);
  f->fat = true;
  for (uint32_t i = 0; i < count; ++i) {
    // Rows follow the 8-byte header, so row 1 is at 28 in the narrow table and at 40 in the wide
    // one.
    const uint64_t row = 8 + uint64_t{i} * (wide ? 32 : 20);
    if (row + (wide ? 32 : 20) > d.size()) {
      f->truncated = true;
      return;
    }
    const uint64_t offset = wide ? BigEndian64(d, row + 8) : BigEndian(d, row + 8);
    const uint64_t size = wide ? BigEndian64(d, row + 16) : BigEndian(d, row + 12);
    ModuleFile::Slice s;
    // The table's machine is set first, so a slice that lies outside the file or is no Mach-O
    // image still has a name. ReadThin replaces it with the one from the slice's own header.
    s.machine = MachineName(Field::MachO, BigEndian(d, row));
    if (offset > d.size() || size > d.size() - offset) f->truncated = true;
    else ReadThin(d, offset, &s, &f->truncated);
    f->slices.push_back(s);
  }
}

bool IsMachO(const std::vector<uint8_t>& d) {
  uint32_t magic = 0;
  if (At(d, 0, &magic) && (magic == kMachO32 || magic == kMachO64)) return true;
  // In a Java class file the second word holds its version, so major version 52 reads as a count
  // of 52 and is turned down.
  const uint32_t big = BigEndian(d, 0), count = BigEndian(d, 4);
  return (big == kFat || big == kFat64) && count > 0 && count <= kMostFatSlices;
}

}  // namespace

// A file that cannot be opened gives no bytes, matches no format and comes back as Format::None.
ModuleFile ReadModuleFile(const std::string& path) {
  ModuleFile f;
  std::ifstream in(testhost::PathOf(path), std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t pe = 0, signature = 0;
  // Twenty bytes reach just past the machine field at 0x12. The literal is split because E is a
  // hex digit and would be taken into the escape.
  if (d.size() >= 20 && std::memcmp(d.data(), "\x7f" "ELF", 4) == 0) {
    f.format = ModuleFile::Format::Elf;
    ReadElf(d, &f);
  } else if (d.size() >= 64 && d[0] == 'M' && d[1] == 'Z' && At(d, 0x3C, &pe) &&
             At(d, pe, &signature) && signature == 0x00004550) {
    f.format = ModuleFile::Format::Pe;
    ReadPe(d, pe, &f);
  } else if (IsMachO(d)) {
    f.format = ModuleFile::Format::MachO;
    const uint32_t big = BigEndian(d, 0);
    if (big == kFat || big == kFat64) {
      ReadFat(d, big == kFat64, &f);
    } else {
      ModuleFile::Slice s;
      ReadThin(d, 0, &s, &f.truncated);
      f.slices.push_back(s);
    }
    if (!f.slices.empty()) f.machine = f.slices[0].machine;
  }
  return f;
}

// Anything but PE answers ELF, so a Mach-O file never matches and MismatchOf always has a message
// for it.
ModuleFile::Format NativeFormat() {
  return testhost::kThisTarget.format == testhost::FileFormat::Pe ? ModuleFile::Format::Pe
                                                                  : ModuleFile::Format::Elf;
}

const char* NativeMachine() { return testhost::kThisTarget.machine; }

std::string PlatformName(uint32_t platform) {
  switch (platform) {
    case 1: return "macOS";
    case 2: return "iOS";
    case 6: return "Mac Catalyst";
    case 7: return "the iOS simulator";
    default: return "platform " + std::to_string(platform);
  }
}

std::string TargetOf(const ModuleFile& f) {
  using F = ModuleFile::Format;
  if (f.format == F::None) return "";
  if (f.format == F::MachO) {
    std::string out;
    for (const ModuleFile::Slice& s : f.slices) {
      // A file naming no platform is of macOS's oldest builds: iOS's always name theirs.
      const testhost::Target* t =
          testhost::TargetOf(testhost::FileFormat::MachO, s.machine, s.platform ? s.platform : 1);
      // One architecture without a target empties the whole answer, so a partial list is never
      // returned.
      if (!t) return "";
      out += (out.empty() ? "" : "+") + std::string(t->name);
    }
    return out;
  }
  const testhost::FileFormat format =
      f.format == F::Pe ? testhost::FileFormat::Pe : testhost::FileFormat::Elf;
  const testhost::Target* t = testhost::TargetOf(format, f.machine);
  return t ? t->name : "";
}

const char* NativeTarget() { return testhost::kThisTarget.name; }

// Compares only format and machine; `truncated` is left to the caller, which Module::load tests
// after this.
std::optional<std::string> MismatchOf(const std::string& path, const ModuleFile& f) {
  using F = ModuleFile::Format;
  if (f.format == F::None)
    return path + " is not a module: neither an ELF shared object nor a Windows DLL nor a Mach-O file";
  if (f.format == NativeFormat() && f.machine == NativeMachine()) return std::nullopt;
  // "m.so is a linux-arm64 module; this plugin-host loads linux-x86-64 modules",
  // and for a module of another system which plugin-host loads it.
  const std::string target = TargetOf(f);
  const bool otherSystem = f.format != NativeFormat();
  const std::string kind = f.format == F::Pe      ? "a Windows DLL"
                           : f.format == F::MachO ? "a Mach-O file"
                                                  : "an ELF shared object";
  const testhost::Target* row = testhost::TargetNamed(target);
  // A target without a runner gets no advice to use its plugin-host.
  const bool hosted = row && row->runner != testhost::Runner::None;
  std::string line = path + " is ";
  // Without a target name the line falls back on format and machine, as in "x.dll is a Windows DLL
  // for machine 0x1234".
  if (target.empty())
    line += kind + " for " + f.machine;
  else
    line += "a " + target + " module" +
            (otherSystem ? " (" + kind + ")" : "");
  line += std::string("; this plugin-host loads ") + NativeTarget() + " modules";
  // The advice is for another system's module only; one of this system but another architecture
  // ends with what this plugin-host loads.
  if (otherSystem && hosted)
    line += ": use the " + target + (f.format == F::Pe ? " plugin-host.exe" : " plugin-host");
  return line;
}

}  // namespace fakehost
