// What a file is, read from its headers, so that a module that cannot be
// loaded is reported in words: not a module at all, a module for another
// system or architecture, or one whose dependency is missing. Mach-O files
// (Mac and iOS modules, thin or fat) are read for their architectures and
// platforms, which the package's folders are checked against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fakehost {

struct ModuleFile {
  enum class Format { None, Elf, Pe, MachO } format = Format::None;
  // "x86-64", "i386", "ARM", "arm64", or "machine 0x..."; a fat Mach-O
  // file's first architecture.
  std::string machine;
  bool truncated = false;  // the headers end before the file does
  std::vector<std::string> imports;  // the DLLs a PE file imports by name
  // Mach-O: each architecture the file holds (a fat file's, in its order)
  // and the platform its load commands name (LC_BUILD_VERSION's number, or
  // one an LC_VERSION_MIN command stands for; 0 when they name none).
  struct Slice {
    std::string machine;
    uint32_t platform = 0;
  };
  std::vector<Slice> slices;
  bool fat = false;
};

// Reads the headers of `path`; Format::None for a file that is neither ELF,
// PE nor Mach-O.
ModuleFile ReadModuleFile(const std::string& path);

// A Mach-O platform in words: "macOS", "iOS", "the iOS simulator", ...
std::string PlatformName(uint32_t platform);

// The format and machine this plugin-host loads.
ModuleFile::Format NativeFormat();
const char* NativeMachine();

// The target whose plugin-host loads the module ("linux-arm64",
// "windows-x86", ...), or empty for a format or machine of no target; for a
// Mach-O file the targets of its architectures, joined by '+'
// ("mac-x86-64+mac-arm64"), or empty when one of them is of no target (a
// file naming no platform is taken for macOS).
std::string TargetOf(const ModuleFile& file);
const char* NativeTarget();  // this plugin-host's own target

// Why `path` (as the user gave it) cannot be a module here, or nothing when
// its headers fit this plugin-host.
std::optional<std::string> MismatchOf(const std::string& path, const ModuleFile& file);

}  // namespace fakehost
