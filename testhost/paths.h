// File names as the command line gives them: UTF-8 text on Windows, whose
// system calls take them as wide characters, and bytes as given on Linux.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace testhost {

std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);
// fopen by such a name.
std::FILE* OpenFile(const std::string& name, const char* mode);
#ifdef _WIN32
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
#endif

}  // namespace testhost
