/*
 * Turns a finished JSON report into JUnit XML. ModuleJunit and PackageJunit bring their report
 * into rows of one shape (path, faults, problems, differences); CheckCase makes a test case from a
 * row and a check, taking the failure's text from FindingText. Suite then writes the cases and
 * adds to four counts, which Document prints, so Suite has to run first. Text from the report is
 * escaped once, at the point where Attr or Suite writes it, so cases hold it raw.
 */
#include "plugin_host/junit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "plugin_host/checks/checks.h"
#include "plugin_host/package_check.h"
#include "report/report_diff.h"

namespace testhost {

namespace {

// Set while this file's statics are initialised, so SecondsRunning must not be called from another
// file's static initialiser, which may run earlier. The steady clock keeps a change of the system
// time out of the result.
const auto kStarted = std::chrono::steady_clock::now();

// One test case: a check of one module.
struct Case {
  std::string classname, name;
  // A new case is Passed, and CheckCase relies on that when none of its branches applies. Failed
  // and Error are apart because JUnit counts and tags them apart.
  enum { Passed, Failed, Error, Skipped } result = Passed;
  std::string message;              // the failure's or skip's
  std::vector<std::string> detail;  // the failure's text, one line each
};

// The unsigned parameter keeps bytes from 0x80 up at two digits; a negative char would be widened
// and print eight. An escape byte gives the four characters \x1b.
std::string Hex2(unsigned char c) {
  char b[8];
  std::snprintf(b, sizeof b, "\\x%02x", c);
  return b;
}

// The length of the UTF-8 sequence at `s[i]` that XML 1.0 can hold, or 0.
size_t XmlChar(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // Below 0x20 only tab, line feed and carriage return are allowed in XML 1.0.
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  // The lead byte gives the length. Continuation bytes and 0xC0 or 0xC1 give 0. Bytes from 0xF5 up
  // fall into the branch for 3, which is why the next line turns them away by themselves; it also
  // stops a sequence cut off by the end of the text before the loop reads past it.
  const size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || (c >= 0xF5) || i + n > s.size()) return 0;
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For C3 A9, 0xC3 gives 3, and 3 shifted by 6 with 0x29 added is 0xE9.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  // The smallest code point that needs n bytes, indexed by n. It rejects overlong forms: E0 80 AF
  // decodes to 0x2F, below 0x800. Surrogates, 0xFFFE and 0xFFFF are no XML characters, and the
  // controls 0x80 to 0x9F are refused with them.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
      cp == 0xFFFF || (cp >= 0x7F && cp <= 0x9F))
    return 0;
  return n;
}

// Always three decimals, 1.5 giving "1.500"; a negative time is written as 0.000.
std::string Seconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", s < 0 ? 0.0 : s);
  return b;
}

// Starts with a space, so calls can be chained straight after a tag's name. Only the value is
// escaped; the name must already be valid XML.
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + XmlEscaped(value) + "\"";
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// One <testsuite>: its cases, and what the run printed as system-out.
std::string Suite(const std::string& name, const std::vector<Case>& cases, double seconds,
                  const std::string& out, int counts[4]) {
  int failed = 0, errors = 0, skipped = 0;
  for (const Case& c : cases) {
    // Each comparison adds 1 or 0. Passed cases have no counter of their own and show only in the
    // total.
    failed += c.result == Case::Failed;
    errors += c.result == Case::Error;
    skipped += c.result == Case::Skipped;
  }
  // Added to, not set, so the caller must start from zeros, and several suites could share one
  // array. The order is tests, failures, errors, skipped, and Document reads it by index.
  counts[0] += static_cast<int>(cases.size());
  counts[1] += failed;
  counts[2] += errors;
  counts[3] += skipped;
  std::string x = "  <testsuite" + Attr("name", name) + Attr("tests", std::to_string(cases.size())) +
                  Attr("failures", std::to_string(failed)) + Attr("errors", std::to_string(errors)) +
                  Attr("skipped", std::to_string(skipped)) + Attr("time", Seconds(seconds)) + ">\n";
  for (const Case& c : cases) {
    x += "    <testcase" + Attr("classname", c.classname) + Attr("name", c.name);
    if (c.result == Case::Passed) {
      x += "/>\n";
      continue;
    }
    x += ">\n";
    if (c.result == Case::Skipped) {
      x += "      <skipped" + Attr("message", c.message) + "/>\n";
    } else {
      const char* tag = c.result == Case::Error ? "error" : "failure";
      // The message is the check's description, the type its name, and the element's text the
      // single lines of the finding.
      x += std::string("      <") + tag + Attr("message", c.message) + Attr("type", c.name) + ">" +
           XmlEscaped(Lines(c.detail)) + "</" + tag + ">\n";
    }
    x += "    </testcase>\n";
  }
  if (!out.empty()) x += "    <system-out>" + XmlEscaped(out) + "</system-out>\n";
  return x + "  </testsuite>\n";
}

// The suites are finished XML and go in as they are; escaping them here would turn their tags into
// text. The skipped count stays in the suites and is not printed at this level.
std::string Document(const std::string& suites, const int counts[4], double seconds) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + Attr("name", "plugin-host") +
         Attr("tests", std::to_string(counts[0])) + Attr("failures", std::to_string(counts[1])) +
         Attr("errors", std::to_string(counts[2])) + Attr("time", Seconds(seconds)) + ">\n" +
         suites + "</testsuites>\n";
}

// Lenient on purpose of its callers' input: anything but an array gives an empty list, and entries
// that are no strings are passed over.
std::vector<std::string> Strings(const Json& v) {
  std::vector<std::string> out;
  if (v.isArray())
    for (const Json& s : v.array())
      if (s.isString()) out.push_back(s.string());
  return out;
}

// The finding's text: what the row or report holds of it.
std::vector<std::string> FindingText(Finding f, const Json& row, const Json& layout) {
  std::vector<std::string> lines;
  const std::string path = row.at("path").isString() ? row.at("path").string() : "";
  switch (f) {
    case Finding::Fault:
    case Finding::Ended:
      lines = Strings(row.at("faults"));
      break;
    case Finding::Problems:
      lines = Strings(row.at("problems"));
      break;
    case Finding::Differs:
      for (const Json& c : row.at("differences").array()) lines.push_back(ChangeLine(ChangeFromJson(c)));
      break;
    case Finding::Layout:
      // The layout lines are those of the whole package, so a row takes only the ones that mention
      // its path. The test for an empty path is needed because find would match an empty string in
      // every line.
      for (const std::string& l : Strings(layout))
        if (!path.empty() && l.find(path) != std::string::npos) lines.push_back(l);
      break;
    default:
      break;
  }
  // When the finding has no lines of its own, the row's detail stands in for them.
  if (lines.empty() && row.at("detail").isString()) lines.push_back(row.at("detail").string());
  return lines;
}

// A check's case of one module: `found` its findings, `skipReason` why the
// module was not checked (empty: it was).
Case CheckCase(const Check& c, const std::string& classname, const std::vector<Finding>& found,
               const std::string& skipReason, const FailOn& failOn, const Json& row,
               const Json& layout) {
  Case k;
  k.classname = classname;
  k.name = c.name;
  const bool isFound = std::find(found.begin(), found.end(), c.finding) != found.end();
  // The order decides the result. A finding that failOn names fails even in a row that was not
  // checked: with no-runner named, that case fails while the other named checks are skipped with
  // the reason. A check not named is "off" even when it found something. What is left, named,
  // checked and not found, stays Passed.
  if (isFound && failOn.has(c.finding)) {
    k.result = c.status == Status::Crashed ? Case::Error : Case::Failed;
    k.message = c.description;
    k.detail = FindingText(c.finding, row, layout);
  } else if (!failOn.has(c.finding)) {
    k.result = Case::Skipped;
    k.message = "off";
  } else if (!skipReason.empty()) {
    k.result = Case::Skipped;
    k.message = skipReason;
  }
  return k;
}

// A name that FindingNamed does not know is dropped, so it affects no case.
std::vector<Finding> Named(const Json& names) {
  std::vector<Finding> out;
  for (const std::string& n : Strings(names))
    if (std::optional<Finding> f = FindingNamed(n)) out.push_back(*f);
  return out;
}

// Why a package's row was not checked, from its findings; empty when it was.
std::string SkipReason(const std::vector<Finding>& found, const Json& row) {
  auto has = [&](Finding f) { return std::find(found.begin(), found.end(), f) != found.end(); };
  const std::string detail = row.at("detail").isString() ? row.at("detail").string() : "";
  // The first match wins, so a row with both not-run and no-runner reads as not-run. The last test
  // catches a row without any of these findings that has neither a surface nor classes.
  if (has(Finding::NotSelected)) return "not selected";
  if (has(Finding::NotRun)) return "not-run: " + detail;
  if (has(Finding::NoRunner)) return "no-runner: " + detail;
  if (row.at("surface").isNull() && row.at("classes").isNull())
    return "no report" + (detail.empty() ? std::string() : ": " + detail);
  return "";
}

// These two are left out of the rows of PackageJunit and reported once, for the package.
bool PackageWide(Finding f) { return f == Finding::NothingRun || f == Finding::PalettePicture; }

}  // namespace

double SecondsRunning() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStarted).count();
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = XmlChar(text, i);
    if (n == 0) {
      // A refused byte is written out alone and the scan goes on at the very next one, so valid
      // text after it survives: the bytes FF 41 become \xff followed by A.
      out += Hex2(static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // The lead byte of a longer sequence is 0x80 or more and equals none of these characters, so
    // the last branch copies all n bytes. A carriage return is written as a reference because an
    // XML parser would read a bare one as a line feed.
    const char c = text[i];
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '\r') out += "&#13;";
    else out.append(text, i, n);
    i += n;
  }
  return out;
}

std::string ModuleJunit(const Json& report, const FailOn& failOn, double seconds) {
  const std::string module = report.at("module").isString() ? report.at("module").string() : "";
  // The report's faults as a package row holds them.
  Json row;
  row["path"] = module;
  Json::Array faults;
  for (const Json& f : report.at("memberFaults").isArray() ? report.at("memberFaults").array()
                                                         : Json::Array{})
    faults.push_back(f.at("line"));
  const Json& fault = report.at("fault");
  // Member faults were added by the loop above, so a fault of the member phase is not added again;
  // one of another phase comes last.
  if (fault.isObject() && !(fault.at("phase") == Json("member"))) faults.push_back(fault.at("line"));
  row["faults"] = faults;
  row["problems"] = report.at("problems");
  // FindingText reads this as an array for Differs, so the row carries an empty one.
  row["differences"] = Json::Array{};
  const std::vector<Finding> found = Named(report.at("findings"));
  std::vector<Case> cases;
  // The skip reason is empty because a module with a report of its own was checked: its cases can
  // only pass, fail or be off.
  for (const Check& c : kChecks)
    if (c.scope == Scope::Module) cases.push_back(CheckCase(c, module, found, "", failOn, row, Json()));
  int counts[4] = {0, 0, 0, 0};
  const std::string suite = Suite(module, cases, seconds, "", counts);
  return Document(suite, counts, seconds);
}

std::string PackageJunit(const Json& report, const FailOn& failOn, double seconds) {
  const std::string package = report.at("package").isString() ? report.at("package").string() : "";
  const Json& layout = report.at("layout");
  std::vector<Case> cases;
  std::string out;
  for (const Json& row : report.at("entries").array()) {
    const std::string path = row.at("path").string();
    const std::vector<Finding> found = Named(row.at("findings"));
    const std::string skip = SkipReason(found, row);
    for (const Check& c : kChecks)
      if (!PackageWide(c.finding)) cases.push_back(CheckCase(c, path, found, skip, failOn, row, layout));
    // Details of checked rows go to the suite's output; for a skipped row the skip message is the
    // place for the reason.
    if (row.at("detail").isString() && skip.empty())
      out += path + ": " + row.at("detail").string() + "\n";
  }
  // The package's own checks: its layout, whether anything ran, the pictures.
  const std::vector<Finding> all = PackageFindingsOf(report);
  // The package dressed as a row, so that CheckCase can serve it as it serves a module.
  Json whole;
  whole["path"] = package;
  whole["problems"] = layout;
  whole["faults"] = Json::Array{};
  whole["differences"] = Json::Array{};
  for (Finding f : {Finding::Layout, Finding::NothingRun, Finding::PalettePicture}) {
    std::vector<Finding> found;
    // Layout is also a case in every module row, so here it counts only when the report's layout
    // list has lines to show.
    const bool rowLayout = f == Finding::Layout && !layout.array().empty();
    if (std::find(all.begin(), all.end(), f) != all.end() && (f != Finding::Layout || rowLayout))
      found.push_back(f);
    Case k = CheckCase(CheckOf(f), package, found, "", failOn, whole, Json());
    // CheckCase got no layout and would look for lines by path, so its text is replaced by the
    // full list from the report. A run where nothing ran has no list and gets an empty text.
    if (k.result == Case::Failed || k.result == Case::Error)
      k.detail = f == Finding::PalettePicture ? Strings(report.at("pictures"))
                 : f == Finding::Layout       ? Strings(layout)
                                              : std::vector<std::string>{};
    cases.push_back(std::move(k));
  }
  for (const std::string& n : Strings(report.at("notes"))) out += "note: " + n + "\n";
  int counts[4] = {0, 0, 0, 0};
  const std::string suite = Suite(package, cases, seconds, out, counts);
  return Document(suite, counts, seconds);
}

}  // namespace testhost
