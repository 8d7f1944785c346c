#include "base/paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace testhost {

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  const auto space = [&](size_t at) { return line[at] == L' ' || line[at] == L'\t'; };
  std::wstring program;
  for (bool quoted = false; i < line.size() && (quoted || !space(i)); ++i) {
    if (line[i] == L'"') quoted = !quoted;
    else program += line[i];
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && space(i)) ++i;
    if (i == line.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !space(i))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        arg.append(slashes / 2, L'\\');
        if (slashes % 2) {
          arg += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, L'\\');
        if (i < line.size() && (quoted || !space(i))) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

#ifdef _WIN32
std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(Wide(name)); }
std::string NameOf(const std::filesystem::path& path) { return Utf8(path.wstring()); }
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
