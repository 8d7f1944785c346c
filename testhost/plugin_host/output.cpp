/*
 * Writes the finished report to the --output file or to standard output and turns a failed write
 * into a message and an exit status. SetReportApart moves the report to a private stream, which
 * ReportStream hands to Write from then on. Until that succeeds, reports without a file go to the
 * ordinary stdout.
 */
#include "plugin_host/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/paths.h"

namespace testhost {

namespace {

// Where the report goes when no --output names a file: standard output as
// it was before SetReportApart, or stdout itself when nothing was set apart.
std::FILE* g_report = nullptr;

std::FILE* ReportStream() { return g_report ? g_report : stdout; }

}  // namespace

void SetReportApart() {
  // A second call would duplicate descriptor 1 when it already leads to standard error, and the
  // report would follow it there.
  if (g_report) return;
  // Text still buffered must leave before descriptor 1 changes, or it would come out on standard
  // error.
  std::fflush(stdout);
#ifdef _WIN32
  const int report = _dup(1);  // a duplicate of the handle beneath descriptor 1
  if (report < 0) return;      // no standard output: nothing to keep apart
  _setmode(report, _O_BINARY);
  std::FILE* f = _fdopen(report, "wb");
  if (!f) {
    _close(report);
    return;
  }
  _dup2(2, 1);
  const auto err = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  if (err != INVALID_HANDLE_VALUE) SetStdHandle(STD_OUTPUT_HANDLE, err);
#else
  // The duplicate is numbered 3 or higher and closes on exec, so programs started later do not
  // inherit it.
  const int report = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (report < 0) return;
  std::FILE* f = fdopen(report, "wb");
  if (!f) {
    close(report);
    return;
  }
  dup2(2, 1);
#endif
  g_report = f;
}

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
    std::FILE* out = ReportStream();
    const bool all = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && all && !std::ferror(out);
  }
  std::FILE* f = testhost::OpenFile(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write; it also reports errors
  // in writing the last buffered bytes.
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
