#include "plugin_host/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/paths.h"

namespace testhost {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::exists(testhost::PathOf(a), ec) &&
         std::filesystem::equivalent(testhost::PathOf(a), testhost::PathOf(b), ec);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "plugin-host: %s\n", message.c_str());
  return 2;
}

bool Write(const std::string& path, const std::string& text) {
  if (path.empty()) {
    const bool all = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && all && !std::ferror(stdout);
  }
  std::FILE* f = testhost::OpenFile(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string OutputName(const Options& o) {
  return o.output.empty() ? "standard output" : o.output;
}

bool Emit(const Options& o, const std::string& text, int* exitCode) {
  if (Write(o.output, text)) return true;
  *exitCode = Fail("cannot write " + OutputName(o) + ": " + std::strerror(errno));
  return false;
}

}  // namespace testhost
