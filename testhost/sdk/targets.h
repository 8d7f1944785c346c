// The targets a plug-in module is built for and plugin-host runs: one row
// each. Everything else that differs by target (file format and machine,
// calling convention, word size, the package's folders, the build tree, how
// its plugin-host is started) is read from these rows; a new target is one
// row here and in packaging/targets.json, and its toolchain file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace testhost {

// Calling conventions, as the invoker names them.
enum class Abi : uint8_t { SysV, Microsoft, Cdecl32, AapcsVfp, Aapcs64 };
inline constexpr const char* kAbiNames[] = {"sysv", "ms", "cdecl32", "aapcs-vfp", "aapcs64"};
constexpr const char* AbiName(Abi abi) { return kAbiNames[static_cast<int>(abi)]; }

enum class FileFormat : uint8_t { Elf, Pe };

// A processor as a module file's header names it, in each format.
struct Machine {
  const char* name;  // "x86-64", "i386", "ARM", "arm64"
  const char* arch;  // the target name's part: "x86-64", "x86", "arm", "arm64"
  uint16_t elf, pe;  // e_machine; IMAGE_FILE_HEADER.Machine
};
inline constexpr Machine kMachines[] = {
    {"x86-64", "x86-64", 62, 0x8664},
    {"i386", "x86", 3, 0x14c},
    {"ARM", "arm", 40, 0x1c4},
    {"arm64", "arm64", 183, 0xaa64},
};

// How this machine (Linux x86-64) starts a target's programs.
enum class Runner : uint8_t {
  Native,     // directly
  Wine,       // Wine for x86: 32-bit or 64-bit, as the row's programs say
  WineArm64,  // arm64 Wine from its sysroot, run by qemu-aarch64
  QemuUser,   // qemu-user, with the cross toolchain's libraries
};

struct Target {
  const char* name;         // "linux-x86-64"
  FileFormat format;
  const char* machine;      // a kMachines name
  Abi abi;
  int wordBytes;
  // Build Resources folders holding its modules: the home folder, and one
  // that holds the same files again (WinUI), or nil.
  const char* folder;
  const char* copyFolder;
  const char* preset;       // its build tree: build/<preset>
  Runner runner;
  // Programs that run it, tried in order on PATH; for QemuUser the cross
  // toolchain's root (qemu's -L) and its loader, which shows it is there;
  // for WineArm64 the folder of arm64 Wine's sysroot (beside the host, or
  // in the build trees' toolchains folder) and its Wine program in it.
  std::array<const char*, 3> programs;
  const char* sysroot;
  const char* loader;
  // The target whose programs start this one's without an emulator (a
  // 32-bit x86 program on its 64-bit system), or nil.
  const char* alsoRunsOn;
  // Bytes by which a host of this target may call with the stack short of
  // 16-byte alignment (32-bit Windows guarantees 4).
  unsigned hostStackMisalign;
};

inline constexpr Target kTargets[] = {
    {"windows-x86", FileFormat::Pe, "i386", Abi::Cdecl32, 4, "Windows", "WinUI x86", "win32",
     Runner::Wine, {"wine", "/usr/lib/wine/wine"}, nullptr, nullptr, "windows-x86-64", 4},
    {"windows-x86-64", FileFormat::Pe, "x86-64", Abi::Microsoft, 8, "Windows x86-64",
     "WinUI x86-64", "win64", Runner::Wine, {"wine64", "/usr/lib/wine/wine64", "wine"}, nullptr,
     nullptr, nullptr, 0},
    {"windows-arm64", FileFormat::Pe, "arm64", Abi::Aapcs64, 8, "Windows arm64", "WinUI arm64",
     "win-arm64", Runner::WineArm64, {"qemu-aarch64"}, "wine-arm64", "usr/lib/wine/wine64",
     nullptr, 0},
    {"linux-x86", FileFormat::Elf, "i386", Abi::Cdecl32, 4, "Linux X86", nullptr, "linux-x86",
     Runner::Native, {}, nullptr, nullptr, "linux-x86-64", 0},
    {"linux-x86-64", FileFormat::Elf, "x86-64", Abi::SysV, 8, "Linux x86-64", nullptr, "native",
     Runner::Native, {}, nullptr, nullptr, nullptr, 0},
    {"linux-arm", FileFormat::Elf, "ARM", Abi::AapcsVfp, 4, "Linux ARM", nullptr, "linux-arm",
     Runner::QemuUser, {"qemu-arm"}, "/usr/arm-linux-gnueabihf", "ld-linux-armhf.so.3", nullptr,
     0},
    {"linux-arm64", FileFormat::Elf, "arm64", Abi::Aapcs64, 8, "Linux arm64", nullptr,
     "linux-arm64", Runner::QemuUser, {"qemu-aarch64"}, "/usr/aarch64-linux-gnu",
     "ld-linux-aarch64.so.1", nullptr, 0},
};

// The one place that tells which row this build is.
inline constexpr size_t kThisTargetIndex =
#if defined(_WIN32) && defined(__i386__)
    0;
#elif defined(_WIN32) && defined(__x86_64__)
    1;
#elif defined(_WIN32) && defined(__aarch64__)
    2;
#elif defined(__i386__)
    3;
#elif defined(__x86_64__)
    4;
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    5;
#elif defined(__aarch64__)
    6;
#else
#error "plugin-host knows no target for this machine"
#endif
inline constexpr const Target& kThisTarget = kTargets[kThisTargetIndex];
static_assert(kThisTarget.wordBytes == sizeof(void*));

constexpr const Target* TargetNamed(std::string_view name) {
  for (const Target& t : kTargets)
    if (name == t.name) return &t;
  return nullptr;
}

constexpr const Machine* MachineNamed(std::string_view name) {
  for (const Machine& m : kMachines)
    if (name == m.name) return &m;
  return nullptr;
}

// The target of a module file of `format` for `machine`, or nil.
constexpr const Target* TargetOf(FileFormat format, std::string_view machine) {
  for (const Target& t : kTargets)
    if (t.format == format && machine == t.machine) return &t;
  return nullptr;
}

// A platform folder of Build Resources: its name (case-sensitive), the
// target whose modules it holds, and for a copy folder the folder whose
// files it holds again under the same names.
struct PackageFolder {
  const char* name;
  const Target* target;
  const char* copyOf;
};

// Every folder in the package's order: by file format, each format's home
// folders first and their copies after them, in the order of the rows.
inline constexpr size_t kPackageFolderCount = [] {
  size_t n = 0;
  for (const Target& t : kTargets) n += t.copyFolder ? 2 : 1;
  return n;
}();
inline constexpr std::array<PackageFolder, kPackageFolderCount> kPackageFolders = [] {
  std::array<PackageFolder, kPackageFolderCount> out{};
  size_t n = 0;
  for (FileFormat format : {FileFormat::Pe, FileFormat::Elf}) {
    for (const Target& t : kTargets)
      if (t.format == format) out[n++] = {t.folder, &t, nullptr};
    for (const Target& t : kTargets)
      if (t.format == format && t.copyFolder) out[n++] = {t.copyFolder, &t, t.folder};
  }
  return out;
}();

}  // namespace testhost
