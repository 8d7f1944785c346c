// The matrix of checks on the HTML pages: what each cell says of a package's
// rows and of a module's run, by the rules of the checks, and how the table
// shows it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "plugin_host/html_checks.h"
#include "report/html_page.h"

namespace {

using testhost::CellStatus;
using testhost::CellStatusName;
using testhost::CheckMatrix;

// Row name -> check -> the status word of its cell.
std::map<std::string, std::map<std::string, std::string>> Words(const CheckMatrix& m) {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const CheckMatrix::Row& r : m.rows)
    for (size_t i = 0; i < m.columns.size(); ++i)
      out[r.name][m.columns[i].name] = CellStatusName(r.cells.at(i).status);
  return out;
}

testhost::Json Package() {
  // One row of each kind: run and clean, run with a member fault, a Mac
  // module, one without a plugin-host, a file that gave no report, one of a
  // target --targets left out.
  const char* text = R"({
    "layout": ["'P/Build Resources/Linux ARM/x.so' is in the wrong folder"],
    "modulesRun": 2, "pictures": ["GaugeQVX: no toolbar picture"], "surfacesSame": true,
    "entries": [
      {"target": "linux-x86-64", "path": "a.so", "classes": 1, "detail": null,
       "findings": []},
      {"target": "linux-x86", "path": "b.so", "classes": 1, "detail": "the module faulted",
       "findings": ["not-offered", "fault"]},
      {"target": "mac-arm64", "path": "c.dylib", "classes": null, "detail": null,
       "findings": ["not-run"]},
      {"target": "linux-arm", "path": "d.so", "classes": null, "detail": "no plugin-host for linux-arm",
       "findings": ["layout", "no-runner"]},
      {"target": "linux-arm64", "path": "e.so", "classes": null, "detail": "it gave no report",
       "findings": ["unloadable"]},
      {"target": "windows-x86", "path": "f.dll", "classes": null, "detail": "not selected",
       "findings": ["not-selected"]}
    ]})";
  std::string error;
  return *testhost::ParseJson(text, &error);
}

TEST(HtmlChecks, PackageRowsSayWhatEachCheckFoundOrWhyItDidNotRun) {
  const CheckMatrix m = testhost::PackageCheckMatrix(Package());
  const std::vector<std::string> module = {"problems", "unbalanced", "not-offered",
                                           "fault",    "empty",      "ended"};
  // Every row's cells, ok unless named; nothing-run and palette-picture are
  // the package's own, every other check each file's.
  auto row = [&](std::map<std::string, std::string> named, const char* moduleChecks) {
    std::map<std::string, std::string> r = {
        {"layout", "ok"},     {"unloadable", "ok"}, {"no-runner", "ok"},
        {"differs", "ok"},    {"not-run", "ok"},    {"nothing-run", "n/a"},
        {"palette-picture", "n/a"}, {"not-selected", "ok"}};
    for (const std::string& c : module) r[c] = moduleChecks;
    for (const auto& [k, v] : named) r[k] = v;
    return r;
  };
  std::map<std::string, std::string> pkg;
  for (const auto& [k, v] : row({}, "n/a")) pkg[k] = "n/a";
  pkg["layout"] = "failed";
  pkg["nothing-run"] = "ok";
  pkg["palette-picture"] = "warning";
  const std::map<std::string, std::map<std::string, std::string>> want = {
      {"linux-x86-64 a.so", row({}, "ok")},
      {"linux-x86 b.so", row({{"not-offered", "warning"}, {"fault", "crashed"}}, "ok")},
      {"mac-arm64 c.dylib", row({{"not-run", "skipped"}, {"differs", "not-run"}}, "not-run")},
      {"linux-arm d.so",
       row({{"layout", "failed"}, {"no-runner", "skipped"}, {"differs", "not-run"}}, "no-runner")},
      {"linux-arm64 e.so", row({{"unloadable", "failed"}, {"differs", "not-run"}}, "not-run")},
      {"windows-x86 f.dll", row({{"not-selected", "skipped"}, {"differs", "not-run"}}, "skipped")},
      {"the package", pkg},
  };
  EXPECT_EQ(Words(m), want);
  ASSERT_EQ(m.rows.size(), 7u);
  EXPECT_EQ(m.rows[1].anchor, "module-2");
  EXPECT_EQ(m.rows[6].anchor, "package");
  // The reason a module was not run is the row's own.
  for (const testhost::CheckCell& c : m.rows[3].cells) {
    if (c.status == CellStatus::NoRunner) {
      EXPECT_EQ(c.note, "no plugin-host for linux-arm");
    }
  }
}

TEST(HtmlChecks, RowStatusIsTheWorstAndWhatWasNotCheckedIsNoFailure) {
  using S = CellStatus;
  const struct {
    std::vector<S> cells;
    S want;
  } cases[] = {
      {{S::Ok, S::NotApplicable}, S::Ok},
      {{S::Ok, S::NotRun, S::NotApplicable}, S::NotRun},
      {{S::NoRunner, S::Skipped}, S::NoRunner},
      {{S::NotRun, S::Warning}, S::Warning},
      {{S::Warning, S::Failed, S::Ok}, S::Failed},
      {{S::Failed, S::Crashed}, S::Crashed},
      {{S::NotApplicable}, S::NotApplicable},
  };
  for (const auto& c : cases) {
    CheckMatrix::Row row;
    for (S s : c.cells) row.cells.push_back({s, ""});
    EXPECT_EQ(CellStatusName(testhost::RowStatus(row)), std::string(CellStatusName(c.want)));
  }
}

TEST(HtmlChecks, AModuleRunThatEndedAtAFaultLeavesTheReferenceAccountUnchecked) {
  const struct {
    bool memberFault;  // the fault was a member's, the run went on; else it ended the run
    const char* unbalanced;
  } cases[] = {{true, "ok"}, {false, "not-run"}};
  for (const auto& c : cases) {
    testhost::Report r;
    r.module = "/some/folder/libX.so";
    r.findings = {"fault"};
    r.fault = testhost::FaultReport{};
    if (c.memberFault) r.memberFaults.push_back(*r.fault);
    const CheckMatrix m = testhost::ModuleCheckMatrix(r, "top");
    const auto words = Words(m);
    ASSERT_EQ(words.size(), 1u);
    const auto& row = words.at("libX.so");
    EXPECT_EQ(row.size(), 6u) << "the module checks alone";
    EXPECT_EQ(row.at("fault"), "crashed");
    EXPECT_EQ(row.at("unbalanced"), c.unbalanced);
    EXPECT_EQ(row.at("problems"), "ok");
  }
}

TEST(HtmlChecks, TheTableNamesEveryStatusInWordsAndEachReasonOnce) {
  CheckMatrix m;
  m.columns = {{"a", "check a"}, {"b", "check b"}, {"c", "check c"}};
  m.rows = {{"row <1>", "r1", {{CellStatus::NotRun, "why"}, {CellStatus::NotRun, "why"},
                               {CellStatus::Failed, "found"}}}};
  const std::string html = testhost::MatrixHtml(m);
  EXPECT_NE(html.find("<a href=\"#r1\">row &lt;1&gt;</a>"), std::string::npos);
  EXPECT_NE(html.find("\u2717</span> failed</td>"), std::string::npos) << html;
  size_t shown = 0;
  for (size_t at = 0; (at = html.find("<small>why</small>", at)) != std::string::npos; ++at)
    ++shown;
  EXPECT_EQ(shown, 1u);
  EXPECT_EQ(testhost::MatrixHtml(CheckMatrix{}), "");
}

}  // namespace
