/*
 * Joins several package reports row by row into one. MergeMain settles the fail-on rule, reads the
 * files and passes the reports on with their paths as names. MergeReports first proves that the
 * reports describe the same rows in the same order, then picks a source for each row and has
 * DecideAcrossRows settle what depends on them all. Failures travel back as a message in `error`
 * with an empty result, which MergeMain hands to Fail; a merged report goes to PackageOutputs, as
 * a fresh check's does.
 */
#include "plugin_host/package_merge.h"

#include "base/json_read.h"
#include "plugin_host/diff_mode.h"
#include "plugin_host/exit_policy.h"
#include "plugin_host/junit.h"
#include "plugin_host/output.h"
#include "plugin_host/package_check.h"
#include "plugin_host/package_mode.h"
#include "plugin_host/package_output.h"
#include "report/report.h"
#include "sdk/targets.h"

namespace testhost {

namespace {

// As much of a report file as diff reads.
constexpr size_t kReportBytes = size_t{16} << 20;

// Findings are stored in the report by name, so the comparison is between names; elements that are
// not strings are passed over.
bool Has(const Json& row, Finding f) {
  for (const Json& n : row.at("findings").array())
    if (n.isString() && n.string() == FindingName(f)) return true;
  return false;
}

// Whether --targets chooses whether a row runs: a module of a target that
// a plugin-host runs. Rows of no module, and Mac and iOS modules, are the
// same in every check.
bool Selectable(const Json& row) {
  const Json& t = row.at("target");
  // A row whose target is null or unknown to TargetNamed counts as not selectable, so MergeReports
  // does not look for the report that ran it.
  const Target* target = t.isString() ? TargetNamed(t.string()) : nullptr;
  return target && target->runner != Runner::None;
}

std::vector<std::string> Paths(const Json& report) {
  std::vector<std::string> out;
  // Dumped rather than read as strings, so a row with a null path can be compared too.
  for (const Json& row : report.at("entries").array()) out.push_back(row.at("path").dump(-1));
  return out;
}

std::optional<Json> ReadReport(const std::string& path, std::string* error) {
  std::optional<std::string> text =
      ReadRegular(path, kReportBytes, error, "merge reads package reports (--json) only");
  if (!text) return std::nullopt;
  // The limit is 16 << 20 = 16777216 bytes; shifting it back by 20 gives the 16 shown in the
  // message.
  if (text->size() > kReportBytes) {
    *error = path + " is larger than " + std::to_string(kReportBytes >> 20) +
             " MiB, more than merge reads of a report";
    return std::nullopt;
  }
  std::string why;
  std::optional<Json> j = ParseJson(*text, &why);
  if (!j) *error = path + " is not a JSON report: " + why;
  return j;
}

}  // namespace

std::optional<Json> MergeReports(const std::vector<Json>& reports,
                                 const std::vector<std::string>& names, std::string* error) {
  // The shape and schema of all reports are checked before two of them are compared, since the
  // comparisons below read fields that this establishes.
  for (size_t i = 0; i < reports.size(); ++i) {
    const Json& r = reports[i];
    if (!r.isObject() || !r.at("entries").isArray()) {
      *error = names[i] + " is no package report (merge joins package mode's --json reports)";
      return std::nullopt;
    }
    if (!(r.at("schema") == Json(kPackageReportSchema))) {
      *error = names[i] + " is a package report of schema " +
               (r.at("schema").isNull() ? std::string("none") : r.at("schema").dump(-1)) +
               "; merge joins package reports of schema " + std::to_string(kPackageReportSchema) +
               " (each row's surface is in them)";
      return std::nullopt;
    }
  }
  // `reports` must hold at least one report, and `names` one name for each.
  const Json& first = reports[0];
  for (size_t i = 1; i < reports.size(); ++i) {
    const Json& r = reports[i];
    // Equal path lists, in order, also mean equal row counts. That is what lets index k stand for
    // the same row in each report below.
    if (!(r.at("digest") == first.at("digest")) || !(r.at("plugin") == first.at("plugin")) ||
        Paths(r) != Paths(first)) {
      *error = names[0] + " and " + names[i] + " are checks of two packages (digest " +
               first.at("digest").dump(-1) + " and " + r.at("digest").dump(-1) + ")";
      return std::nullopt;
    }
    if (!(r.at("moduleArguments") == first.at("moduleArguments"))) {
      *error = names[0] + " and " + names[i] + " started the modules with other options (" +
               first.at("moduleArguments").dump(-1) + " and " + r.at("moduleArguments").dump(-1) + ")";
      return std::nullopt;
    }
  }
  // Each row from the report that ran it; a row none ran stays not selected.
  Json::Array rows;
  const size_t count = first.at("entries").array().size();
  for (size_t k = 0; k < count; ++k) {
    std::optional<size_t> ran;
    for (size_t i = 0; i < reports.size(); ++i) {
      const Json& row = reports[i].at("entries").array()[k];
      // A row that --targets does not choose is skipped even though several reports may have run
      // it; otherwise it would be taken for a row run twice.
      if (!Selectable(row) || Has(row, Finding::NotSelected)) continue;
      if (ran) {
        *error = names[*ran] + " and " + names[i] + " both ran " + row.at("target").string() +
                 "'s row " + row.at("path").string();
        return std::nullopt;
      }
      // With three reports where the first and last did not select row k, `ran` ends up as 1 and
      // the second report supplies the row.
      ran = i;
    }
    // With no report to choose, the row comes from the first one: either it is the same in each,
    // or it stays not selected.
    rows.push_back(reports[ran.value_or(0)].at("entries").array()[k]);
  }
  // The fields outside the rows start as the first report's. The joined rows must be in place
  // before DecideAcrossRows, which decides from the report it is given.
  Json merged = first;
  merged["entries"] = std::move(rows);
  DecideAcrossRows(&merged);
  return merged;
}

int MergeMain(const Options& o) {
  FailOn failOn;
  std::string error;
  // Settled first, so a bad --fail-on ends the command before a file is read.
  if (!ParseFailOn(o.failOn.value_or("default"), Scope::Package, &failOn, &error)) return Fail(error);
  std::vector<Json> reports;
  for (const std::string& f : o.files) {
    if (!o.output.empty() && SameFile(o.output, f))
      return Fail("--output " + o.output + " names a report merged; the output would overwrite it");
    std::optional<Json> r = ReadReport(f, &error);
    if (!r) return Fail(error);
    reports.push_back(std::move(*r));
  }
  // One report is pushed for each file in order, so `o.files[i]` names `reports[i]`.
  std::optional<Json> merged = MergeReports(reports, o.files, &error);
  if (!merged) return Fail(error);
  return PackageOutputs(o, *merged, failOn);
}

}  // namespace testhost
