// The JSON reader and the comparison of reports over arbitrary text, as
// `plugin-host diff` reads two reports and compares them. Per input: no
// sanitizer report; a refusal says why; a value read back from its own
// writing, on one line or indented, is the same value (see Read); a report compared
// with itself has no change; and when both sides parse, the comparison is
// written as text and as JSON, and that JSON reads back.
//
// Input: the text before the first NUL byte is the old report, the rest the
// new one; an input without a NUL is compared with itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "harness.h"
#include "report/report_diff.h"

namespace {

// A text of ASCII only reads back from its own writing as the same value.
// Bytes that are not UTF-8 are written as the code points of their values
// (the writer's rule for a module's texts), so past that a value is the same
// from its second writing on.
std::optional<testhost::Json> Read(std::string_view text) {
  std::string error;
  std::optional<testhost::Json> j = testhost::ParseJson(text, &error);
  if (!j) {
    fuzz::Check(!error.empty(), "a refused text without a reason");
    return j;
  }
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  for (int indent : {-1, 2}) {
    const std::string written = j->dump(indent);
    std::optional<testhost::Json> again = testhost::ParseJson(written, &error);
    fuzz::Check(again.has_value(), "the reader refuses its own writing", written.substr(0, 200));
    if (ascii) fuzz::Check(*again == *j, "a value read back differs", written.substr(0, 200));
    const std::string rewritten = again->dump(indent);
    std::optional<testhost::Json> third = testhost::ParseJson(rewritten, &error);
    fuzz::Check(third.has_value() && *third == *again, "a value differs from its second writing",
                rewritten.substr(0, 200));
  }
  return j;
}

// The comparison as diff mode writes it, both forms, into memory.
void WriteComparison(const std::vector<testhost::Change>& changes) {
  size_t breaking = 0;
  std::string text;
  testhost::Json::Array a;
  for (const testhost::Change& c : changes) {
    breaking += c.breaking;
    fuzz::Check(c.change == "added" || c.change == "removed" || c.change == "changed",
                "a change of no known kind", c.change);
    fuzz::Check(c.change != "added" || !c.breaking, "an addition called breaking", c.where);
    text += "  " + testhost::ChangeLine(c) + "\n";
    a.push_back(testhost::ChangeJson(c));
  }
  testhost::Json j;
  j["breaking"] = breaking;
  j["compatible"] = changes.size() - breaking;
  j["changes"] = a;
  std::string error;
  fuzz::Check(testhost::ParseJson(j.dump(2), &error).has_value(),
              "the comparison's JSON does not read back", error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::KeepLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string_view before = all.substr(0, nul);
  const std::string_view after = nul == std::string_view::npos ? before : all.substr(nul + 1);
  const std::optional<testhost::Json> old = Read(before);
  const std::optional<testhost::Json> now = nul == std::string_view::npos ? old : Read(after);
  if (old) {
    const std::vector<testhost::Change> same = testhost::Compare(*old, *old);
    fuzz::Check(same.empty(), "a report differs from itself",
                same.empty() ? "" : testhost::ChangeLine(same[0]));
  }
  if (!old || !now) return 0;
  WriteComparison(testhost::Compare(*old, *now));
  return 0;
}
