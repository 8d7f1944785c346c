/*
 * Compares two inputs, old and new, and prints their differences as text or JSON, with an exit
 * code that depends on the chosen policy. DiffMain checks the policy first, then has DiffInput
 * turn each path into a JSON report: by checking a package, by parsing a report file, or by
 * running a module in its target's plugin-host and parsing what that prints. Files pass through
 * ReadRegular, which bounds how much is read. A step that fails leaves its message in the caller's
 * error string and returns nothing, and DiffMain then stops before comparing.
 */
#include "plugin_host/diff_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "base/paths.h"
#include "base/process.h"
#include "fakehost/module_file.h"
#include "plugin_host/output.h"
#include "plugin_host/package_check.h"
#include "plugin_host/package_hosts.h"
#include "plugin_host/package_mode.h"
#include "plugin_host/package_tree.h"
#include "report/report.h"
#include "report/report_diff.h"

namespace testhost {

namespace {

// The most diff reads of a report file: as much as package mode takes from
// a module's plugin-host.
constexpr size_t kReportBytes = size_t{16} << 20;

// What a file that is no regular file is, in words.
std::string ReportFileKind(std::filesystem::file_type type) {
  using T = std::filesystem::file_type;
  switch (type) {
    case T::fifo: return "a FIFO";
    case T::socket: return "a socket";
    case T::block: return "a block device";
    case T::character: return "a character device";
    // Directories end up here, and so does a path whose status could not be read.
    default: return "not a regular file";
  }
}

}  // namespace

// Returns at most `most` + 1 bytes. The extra byte is how a caller tells a file that is too large
// from one of exactly `most` bytes; the size is no error here. `reads` ends the message for a path
// that is not a regular file.
std::optional<std::string> ReadRegular(const std::string& path, size_t most, std::string* error,
                                       const char* reads) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(testhost::PathOf(path), ec);
  // A missing path goes on to the open below, so that its message carries the system's reason.
  const bool absent = st.type() == std::filesystem::file_type::not_found;
  // Checked before opening, since opening a FIFO for reading can block until something writes to
  // it.
  if (!absent && st.type() != std::filesystem::file_type::regular) {
    *error = path + " is " + ReportFileKind(st.type()) + ": " + reads;
    return std::nullopt;
  }
  std::FILE* f = testhost::OpenFile(path, "rb");
  if (!f) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  // With `most` at 16777216, 256 full buffers give exactly that size, so one more read is made and
  // at most 1 byte of it is kept; at 16777217 the loop ends.
  for (size_t n; text.size() <= most && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    text.append(buf, std::min(n, most + 1 - text.size()));
  std::fclose(f);
  return text;
}

namespace {

// One side of a diff: a JSON report, a package, or a module started by its
// own target's plugin-host.
std::optional<testhost::Json> DiffInput(const Options& o, const std::string& path,
                                        std::string* error) {
  // Comes before ReadRegular, which would refuse a package that is a directory.
  if (testhost::IsPackagePath(path)) return testhost::CheckPackage(PackageOptionsOf(o, path), error);
  std::optional<std::string> read = ReadRegular(path, kReportBytes, error);
  if (!read) return std::nullopt;
  const std::string& text = *read;
  const size_t first = text.find_first_not_of(" \t\r\n");
  // The first character that is not blank decides: after a '{' a broken file is reported as bad
  // JSON and never tried as a module.
  if (first != std::string::npos && text[first] == '{') {
    // The limit holds for reports only. A larger module passes, because ReadModuleFile and the
    // plugin-host are given its path, not this text.
    if (text.size() > kReportBytes) {
      *error = path + " is larger than " + std::to_string(kReportBytes >> 20) +
               " MiB, more than diff reads of a report";
      return std::nullopt;
    }
    std::string why;
    std::optional<testhost::Json> j = testhost::ParseJson(text, &why);
    if (!j) {
      *error = path + " is not a JSON report: " + why;
    } else if (std::optional<std::string> unknown = testhost::UnknownSchema(*j)) {
      *error = path + " is " + *unknown;
      return std::nullopt;
    }
    return j;
  }
  const fakehost::ModuleFile file = fakehost::ReadModuleFile(path);
  const std::string target = fakehost::TargetOf(file);
  if (target.empty()) {
    *error = path + " is neither a JSON report, a package nor a module";
    return std::nullopt;
  }
  std::string why;
  testhost::PackageOptions po = PackageOptionsOf(o, path);
  std::optional<std::vector<std::string>> cmd = testhost::HostCommand(target, po, &why);
  if (!cmd) {
    *error = path + ": " + why;
    return std::nullopt;
  }
  cmd->push_back(path);
  cmd->push_back("--json");
  cmd->insert(cmd->end(), o.moduleArgs.begin(), o.moduleArgs.end());
  const testhost::ProcessResult p = testhost::RunAll({*cmd})[0];
  std::optional<testhost::Json> j;
  // Exit code 2 means the output is not parsed. Other codes, 1 included, can still come with a
  // report.
  if (p.started && p.exitCode != 2) j = testhost::ParseJson(p.out, &why);
  if (j && testhost::UnknownSchema(*j)) {
    *error = path + ": its plugin-host wrote " + *testhost::UnknownSchema(*j);
    return std::nullopt;
  }
  if (!j) {
    // Only the first line of the child's error output is kept, without its 13-character
    // "plugin-host: " prefix.
    std::string line = p.started ? p.err.substr(0, p.err.find('\n')) : p.error;
    if (line.rfind("plugin-host: ", 0) == 0) line = line.substr(13);
    *error = line.empty() ? path + ": its plugin-host gave no report" : line;
  }
  return j;
}

}  // namespace

int DiffMain(const Options& o) {
  // "changes", "default" and no option at all leave kChanges in place.
  enum { kChanges, kBreaking, kNone } failOn = kChanges;
  const std::string policy = o.failOn.value_or("changes");
  if (policy == "breaking") failOn = kBreaking;
  else if (policy == "none") failOn = kNone;
  else if (policy != "changes" && policy != "default")
    return Fail("--fail-on: diff takes changes, breaking or none, not '" + policy + "'");
  std::string error;
  std::optional<testhost::Json> before = DiffInput(o, o.files[0], &error);
  if (!before) return Fail(error);
  std::optional<testhost::Json> after = DiffInput(o, o.files[1], &error);
  if (!after) return Fail(error);
  // Modules of two targets: said first, and compared as a package's rows are.
  const auto targets = testhost::TwoTargets(*before, *after);
  const std::vector<testhost::Change> changes = testhost::Compare(
      *before, *after, targets ? testhost::Across::Targets : testhost::Across::Releases);
  const size_t breaking = static_cast<size_t>(
      std::count_if(changes.begin(), changes.end(), [](const auto& c) { return c.breaking; }));
  const size_t internal = static_cast<size_t>(
      std::count_if(changes.begin(), changes.end(), [](const auto& c) { return c.internal; }));
  const std::string twoTargets =
      targets ? "modules of two targets: " + targets->first + " (old) and " + targets->second +
                    " (new); what depends on the target is not compared"
              : "";
  std::string out;
  if (o.json) {
    testhost::Json j;
    j["schema"] = testhost::kDiffReportSchema;
    j["old"] = o.files[0];
    j["new"] = o.files[1];
    j["twoTargets"] = targets ? testhost::Json(twoTargets) : testhost::Json();
    j["breaking"] = breaking;
    // What is neither breaking nor internal: 5 changes with 2 breaking and 1 internal give 2. The
    // subtraction is unsigned and relies on no change being both.
    j["compatible"] = changes.size() - breaking - internal;
    j["internal"] = internal;
    testhost::Json::Array a;
    for (const testhost::Change& c : changes) a.push_back(testhost::ChangeJson(c));
    j["changes"] = a;
    out = j.dump(2) + "\n";
  } else {
    out = (targets ? twoTargets + "\n" : "") + "old  " + o.files[0] + "\nnew  " + o.files[1] + "\n\n";
    if (changes.empty()) out += "no changes\n";
    else
      out += "changes " + std::to_string(changes.size()) + ": " + std::to_string(breaking) +
             " breaking, " + std::to_string(changes.size() - breaking - internal) + " compatible" +
             (internal ? ", " + std::to_string(internal) + " internal" : "") + "\n";
    for (const testhost::Change& c : changes)
      out += "  " + testhost::Printable(testhost::ChangeLine(c)) + "\n";
    out = testhost::Printable(out, true);
  }
  int code = 0;
  // When the output cannot be delivered, Emit's code is returned in place of the verdict.
  if (!Emit(o, out, &code)) return code;
  // Under "changes" an internal change alone is enough to fail.
  const bool fails = failOn == kChanges ? !changes.empty() : failOn == kBreaking && breaking > 0;
  if (!o.exitBits) return fails ? 1 : 0;
  // Bit 1 is the policy's verdict, 4 any change, 8 a breaking one. Three changes with one breaking
  // give 13 under "changes" and 12 under "none".
  return (fails ? 1 : 0) | (changes.empty() ? 0 : 4) | (breaking ? 8 : 0);
}

}  // namespace testhost
