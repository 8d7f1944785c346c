/*
 * Builds the parts that report pages share: the head with its policy and styles, and the table of
 * checks. A cell's status drives everything shown for it, as its enum value indexes the name and
 * symbol tables and its name forms the CSS class. MatrixHtml asks RowStatus for each row's worst
 * status, which Rank decides, and then writes one cell per column. Text from the report passes
 * through HtmlEscape before it enters the markup.
 */
#include "report/html_page.h"

#include <algorithm>
#include <iterator>

namespace testhost {

namespace {

// Indexed by the value of CellStatus, so the entries here and in kCellSymbols must keep the enum's
// order.
constexpr const char* kCellStatusNames[] = {"ok",      "failed",  "crashed",   "warning",
                                            "skipped", "not-run", "no-runner", "n/a"};
// A symbol beside each word, for a reader who sees no colour either way.
constexpr const char* kCellSymbols[] = {"\u2713", "\u2717", "\u2717", "!",
                                        "\u2013", "\u2013", "\u2013", ""};
// Catches a missing or extra entry, not a swapped one, and relies on NotApplicable staying the
// last status.
static_assert(std::size(kCellStatusNames) == static_cast<size_t>(CellStatus::NotApplicable) + 1);
static_assert(std::size(kCellSymbols) == std::size(kCellStatusNames));

// Higher is worse; what was not checked is grey, never red.
int Rank(CellStatus s) {
  switch (s) {
    case CellStatus::NotApplicable: return 0;
    case CellStatus::Ok: return 1;
    // The three share a rank, so none outranks another, and MatrixHtml can test for all of them
    // with one comparison.
    case CellStatus::Skipped: case CellStatus::NotRun: case CellStatus::NoRunner: return 2;
    case CellStatus::Warning: return 3;
    case CellStatus::Failed: return 4;
    case CellStatus::Crashed: return 5;
  }
  return 0;
}

// The class of a cell or row: st-ok, st-failed, ..., st-na.
std::string StatusClass(CellStatus s) {
  // The name "n/a" holds a slash, which the plain selector .st-na would not match.
  return s == CellStatus::NotApplicable ? "st-na" : std::string("st-") + CellStatusName(s);
}

// The names after "st-" and "row-" repeat kCellStatusNames; a status renamed there loses its
// colours until it is renamed here too.
constexpr const char kMatrixStyle[] = R"(
table.checks { width: auto; }
table.checks th.check { writing-mode: horizontal-tb; font-size: 12px; }
table.checks td.st { text-align: center; white-space: nowrap; font-size: 13px; }
table.checks td.st small { display: block; white-space: normal; color: #56627a; max-width: 14em; }
.st-ok { background: #e8f5e9 !important; color: #1b5e20; }
.st-failed, .st-crashed { background: #fdecea !important; color: #8b1a12; font-weight: 600; }
.st-warning { background: #fff6e0 !important; color: #7a4d00; }
.st-skipped, .st-not-run, .st-no-runner { background: #f1f2f4 !important; color: #4a5363; }
.st-na { background: #fff !important; color: #8a93a3; }
tr.row-failed th, tr.row-crashed th { border-left: 4px solid #d9534f; }
tr.row-warning th { border-left: 4px solid #e0a030; }
tr.row-ok th { border-left: 4px solid #4caf50; }
tr.row-skipped th, tr.row-not-run th, tr.row-no-runner th { border-left: 4px solid #aab2bf; }
.fault td { background: #fdecea !important; color: #8b1a12; }
.faults { background: #fdf1f0; border-left: 4px solid #d9534f; padding: 8px 14px; }
)";

}  // namespace

// Works in one pass, so the & of an entity just written is not escaped again: "a<b" gives
// "a&lt;b". Calling it twice on the same text would show the entity itself. Both quote marks are
// covered, so the result also fits inside a quoted attribute.
std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

const char* CellStatusName(CellStatus s) { return kCellStatusNames[static_cast<size_t>(s)]; }

// The policy stands before the style element because a policy in a meta tag does not govern what
// precedes it. style is inserted as it is, so it must be CSS without a closing style tag. The
// matrix styles come after it and win where specificity is equal.
std::string HtmlHead(const std::string& title, const std::string& style) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
         std::string(kHtmlPolicy) +
         "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" + HtmlEscape(title) + "</title>\n<style>" + style + kMatrixStyle +
         "</style>\n</head>\n";
}

// Ok, NotRun and Warning rank 1, 2 and 3, so the row is Warning. Among equals the first cell
// stays, and a row without cells is NotApplicable.
CellStatus RowStatus(const CheckMatrix::Row& row) {
  CellStatus worst = CellStatus::NotApplicable;
  for (const CheckCell& c : row.cells)
    if (Rank(c.status) > Rank(worst)) worst = c.status;
  return worst;
}

std::string MatrixHtml(const CheckMatrix& m) {
  if (m.columns.empty()) return "";
  std::string out = "<table class=\"checks\" id=\"checks\">\n<tr><th>module</th>";
  for (const CheckMatrix::Column& c : m.columns)
    out += "<th class=\"check\" title=\"" + HtmlEscape(c.description) + "\">" +
           HtmlEscape(c.name) + "</th>";
  out += "</tr>\n";
  for (const CheckMatrix::Row& r : m.rows) {
    const CellStatus status = RowStatus(r);
    out += "<tr class=\"row-" + std::string(status == CellStatus::NotApplicable
                                                ? "na" : CellStatusName(status)) +
           "\" data-status=\"" + CellStatusName(status) + "\"><th>" +
           (r.anchor.empty() ? HtmlEscape(r.name)
                             : "<a href=\"#" + HtmlEscape(r.anchor) + "\">" + HtmlEscape(r.name) +
                                   "</a>") +
           "</th>";
    std::string shown;  // the reason last shown under a word: each once in a row
    for (size_t i = 0; i < m.columns.size(); ++i) {
      // A row with fewer cells than columns is filled up with n/a, and cells beyond the last
      // column are not shown.
      const CheckCell cell = i < r.cells.size() ? r.cells[i] : CheckCell{CellStatus::NotApplicable, ""};
      const size_t k = static_cast<size_t>(cell.status);
      out += "<td class=\"st " + StatusClass(cell.status) + "\" data-check=\"" +
             HtmlEscape(m.columns[i].name) + "\" data-status=\"" + kCellStatusNames[k] + "\"" +
             (cell.note.empty() ? "" : " title=\"" + HtmlEscape(cell.note) + "\"") + ">";
      // The symbol is hidden from screen readers, which get the word alone. n/a has an empty
      // symbol and so no span.
      if (*kCellSymbols[k]) out += std::string("<span aria-hidden=\"true\">") + kCellSymbols[k] + "</span> ";
      out += kCellStatusNames[k];
      // True for skipped, not-run and no-runner; other notes appear only as the tooltip. The
      // comparison is with the last reason shown, so the notes A, A, B print A once and then B.
      // The comma keeps both actions under the one if.
      if (Rank(cell.status) == Rank(CellStatus::NotRun) && !cell.note.empty() &&
          cell.note != shown)
        out += " <small>" + HtmlEscape(cell.note) + "</small>", shown = cell.note;
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</table>\n<p class=\"counts\">Each cell names its status: \u2713 ok (checked, "
         "nothing found); \u2717 failed or crashed and ! warning (found, of that severity); "
         "\u2013 skipped, not-run or no-runner (not checked, with the reason); n/a (not a "
         "check of this row). Hover a column for what its check means.</p>\n";
  return out;
}

}  // namespace testhost
