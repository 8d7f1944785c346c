/*
 * Converts file names between the program's strings and the system's paths, through UTF-16 on
 * Windows and unchanged elsewhere.
 */
#include "paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace testhost {

#ifdef _WIN32
std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  // The first call, with no buffer, only counts the wide characters; the second fills a string of
  // that size. The length is passed explicitly, so no terminator is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  // Counts first and then fills, as Wide does.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(Wide(name)); }
std::string NameOf(const std::filesystem::path& path) { return Utf8(path.wstring()); }
// _wfopen wants the mode wide as well. A failure answers null, and the caller closes what it gets.
std::FILE* OpenFile(const std::string& name, const char* mode) {
  return _wfopen(Wide(name).c_str(), Wide(mode).c_str());
}
#else
std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(name); }
std::string NameOf(const std::filesystem::path& path) { return path.string(); }
std::FILE* OpenFile(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}
#endif

}  // namespace testhost
