// The targets a plug-in module is built for and plugin-host runs: one row
// each. Everything else that differs by target (file format and machine,
// calling convention, word size, the package's folders, the build tree, how
// its plugin-host is started) is read from these rows; a new target is one
// row here and in packaging/targets.json, and its toolchain file. The Mac and
// iOS rows come last: the package format has folders for them, and
// plugin-host reads their modules' headers against those folders, but
// nothing here builds or runs them.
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

enum class FileFormat : uint8_t { Elf, Pe, MachO };

// The C runtime a module's answers may depend on (rand, formatting, error
// texts): one per system.
inline constexpr const char* kRuntimeNames[] = {"glibc", "msvcrt", "libSystem"};
constexpr const char* RuntimeOf(FileFormat format) {
  return kRuntimeNames[static_cast<int>(format)];
}

// A processor as a module file's header names it, in each format.
struct Machine {
  const char* name;  // "x86-64", "i386", "ARM", "arm64"
  const char* arch;  // the target name's part: "x86-64", "x86", "arm", "arm64"
  uint16_t elf, pe;  // e_machine; IMAGE_FILE_HEADER.Machine
  uint32_t macho;    // mach_header.cputype
};
inline constexpr Machine kMachines[] = {
    {"x86-64", "x86-64", 62, 0x8664, 0x01000007},
    {"i386", "x86", 3, 0x14c, 7},
    {"ARM", "arm", 40, 0x1c4, 12},
    {"arm64", "arm64", 183, 0xaa64, 0x0100000c},
    // Of no target: the older Mac folders' modules may hold it.
    {"PowerPC", "ppc", 20, 0x1f0, 18},
};

// How this machine (Linux x86-64) starts a target's programs.
enum class Runner : uint8_t {
  Native,     // directly
  Wine,       // Wine for x86: 32-bit or 64-bit, as the row's programs say
  WineArm64,  // arm64 Wine from its sysroot, run by qemu-aarch64
  QemuUser,   // qemu-user, with the cross toolchain's libraries
  None,       // nothing: no plugin-host of this target exists (Mac, iOS)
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
  // A folder whose every file holds this target's code together with that
  // of the other targets that name it (Mac Universal), or nil.
  const char* universalFolder = nullptr;
  // Mach-O: the platform its load commands name (LC_BUILD_VERSION: 1 macOS,
  // 2 iOS, 7 the iOS simulator); 0 for the other formats.
  uint32_t machoPlatform = 0;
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
    {"mac-x86-64", FileFormat::MachO, "x86-64", Abi::SysV, 8, "Mac x86-64", nullptr, nullptr,
     Runner::None, {}, nullptr, nullptr, nullptr, 0, "Mac Universal", 1},
    {"mac-arm64", FileFormat::MachO, "arm64", Abi::Aapcs64, 8, "Mac arm64", nullptr, nullptr,
     Runner::None, {}, nullptr, nullptr, nullptr, 0, "Mac Universal", 1},
    {"ios-arm64", FileFormat::MachO, "arm64", Abi::Aapcs64, 8, "iOS Device", nullptr, nullptr,
     Runner::None, {}, nullptr, nullptr, nullptr, 0, nullptr, 2},
    {"ios-simulator-x86-64", FileFormat::MachO, "x86-64", Abi::SysV, 8, "iOS Simulator", nullptr,
     nullptr, Runner::None, {}, nullptr, nullptr, nullptr, 0, nullptr, 7},
    {"ios-simulator-arm64", FileFormat::MachO, "arm64", Abi::Aapcs64, 8, "iOS Simulator", nullptr,
     nullptr, Runner::None, {}, nullptr, nullptr, nullptr, 0, nullptr, 7},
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

// The target of a module file of `format` for `machine`, or nil; for
// Mach-O, of the platform its load commands name (0: none named, which
// answers only where one target has that machine).
constexpr const Target* TargetOf(FileFormat format, std::string_view machine,
                                 uint32_t machoPlatform = 0) {
  const Target* found = nullptr;
  for (const Target& t : kTargets)
    if (t.format == format && machine == t.machine &&
        (!machoPlatform || machoPlatform == t.machoPlatform)) {
      if (found) return nullptr;
      found = &t;
    }
  return found;
}

// What a platform folder of Build Resources holds.
enum class FolderRole : uint8_t {
  Home,       // modules of its targets: of one, or (iOS Simulator) of either or both in one file
  Copy,       // the same files as the home folder `copyOf`, under the same names (WinUI)
  Universal,  // files that each hold the code of every one of its targets (Mac Universal)
  Legacy,     // a folder of older packages: modules of its format, accepted with a note
};

// A folder of older packages, which the package format names no more.
struct LegacyFolder {
  const char* name;
  FileFormat format;
};
inline constexpr LegacyFolder kLegacyFolders[] = {
    {"Mac Cocoa", FileFormat::MachO},
    {"Mac Carbon Mach-O", FileFormat::MachO},
};

// A platform folder of Build Resources: its name (case-sensitive), what it
// holds, the targets whose modules it holds (none for a legacy folder), and
// for a copy folder the folder whose files it holds again.
struct PackageFolder {
  const char* name = nullptr;
  FolderRole role = FolderRole::Home;
  FileFormat format = FileFormat::Elf;
  std::array<const Target*, 2> targets{};
  const char* copyOf = nullptr;
  const Target* target() const { return targets[0]; }
  size_t targetCount() const { return targets[1] ? 2 : targets[0] ? 1 : 0; }
};

namespace detail {

// Every folder in the package's order: by file format, each format's home
// folders first, their copies and universal folders after them, in the
// order of the rows, and the legacy folders last. Two rows that name one
// folder share it.
template <size_t N>
constexpr size_t PackageFolders(std::array<PackageFolder, N>* out) {
  size_t n = 0;
  auto add = [&](const char* name, FolderRole role, FileFormat format, const Target* t,
                 const char* copyOf) {
    for (size_t i = 0; i < n; ++i)
      if (std::string_view(name) == (*out)[i].name) {
        (*out)[i].targets[1] = t;
        return;
      }
    if (n < N) (*out)[n] = {name, role, format, {t, nullptr}, copyOf};
    ++n;
  };
  for (FileFormat format : {FileFormat::Pe, FileFormat::Elf, FileFormat::MachO}) {
    for (const Target& t : kTargets)
      if (t.format == format) add(t.folder, FolderRole::Home, format, &t, nullptr);
    for (const Target& t : kTargets)
      if (t.format == format && t.copyFolder)
        add(t.copyFolder, FolderRole::Copy, format, &t, t.folder);
    for (const Target& t : kTargets)
      if (t.format == format && t.universalFolder)
        add(t.universalFolder, FolderRole::Universal, format, &t, nullptr);
    for (const LegacyFolder& l : kLegacyFolders)
      if (l.format == format) add(l.name, FolderRole::Legacy, format, nullptr, nullptr);
  }
  return n;
}

}  // namespace detail

inline constexpr size_t kPackageFolderCount = [] {
  std::array<PackageFolder, std::size(kTargets) * 3 + std::size(kLegacyFolders)> all{};
  return detail::PackageFolders(&all);
}();
inline constexpr std::array<PackageFolder, kPackageFolderCount> kPackageFolders = [] {
  std::array<PackageFolder, kPackageFolderCount> out{};
  detail::PackageFolders(&out);
  return out;
}();
static_assert(kPackageFolderCount == 15 + std::size(kLegacyFolders),
              "the package format's fifteen folders, and the legacy ones");
static_assert([] {
  for (const Target& t : kTargets) {
    bool home = false;
    for (const PackageFolder& f : kPackageFolders)
      if (std::string_view(f.name) == t.folder)
        home = f.targets[0] == &t || f.targets[1] == &t;
    if (!home) return false;
  }
  return true;
}(), "every target is among its home folder's targets (a folder holds two at most)");

}  // namespace testhost
