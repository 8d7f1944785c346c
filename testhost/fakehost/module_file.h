// What a file is, read from its headers, so that a module that cannot be
// loaded is reported in words: not a module at all, a module for another
// system or architecture, or one whose dependency is missing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fakehost {

struct ModuleFile {
  enum class Format { None, Elf, Pe } format = Format::None;
  std::string machine;  // "x86-64", "i386", "ARM", "arm64", or "machine 0x..."
  bool truncated = false;  // the headers end before the file does
  std::vector<std::string> imports;  // the DLLs a PE file imports by name
};

// Reads the headers of `path`; Format::None for a file that is neither ELF nor PE.
ModuleFile ReadModuleFile(const std::string& path);

// The format and machine this plugin-host loads.
ModuleFile::Format NativeFormat();
const char* NativeMachine();

// The target whose plugin-host loads the module ("linux-arm64",
// "windows-x86", ...), or empty for a format or machine of no target.
std::string TargetOf(const ModuleFile& file);
const char* NativeTarget();  // this plugin-host's own target

// Why `path` (as the user gave it) cannot be a module here, or nothing when
// its headers fit this plugin-host.
std::optional<std::string> MismatchOf(const std::string& path, const ModuleFile& file);

}  // namespace fakehost
