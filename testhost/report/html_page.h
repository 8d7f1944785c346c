// What the module's page and the package's page share: a head that forbids
// loading anything (a Content-Security-Policy meta; inline CSS only), and the
// matrix of checks, one row per module and one column per check, each cell
// naming its status in a word and a symbol so that it reads without colour.
#pragma once

#include <string>
#include <vector>

namespace testhost {

std::string HtmlEscape(const std::string& s);

// The policy of every page: nothing is loaded, not even from the page's own
// folder; inline styles alone apply.
inline constexpr const char kHtmlPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

// "<!DOCTYPE html> ... <body>\n": the page's head with the policy, its title,
// the styles of the matrix and `style`.
std::string HtmlHead(const std::string& title, const std::string& style);

// The statuses a cell can have. ok: the check ran and found nothing;
// failed, crashed, warning: it found something, of that severity; skipped:
// the check itself says the module was not checked (no-runner, not-run);
// not-run: the module's run did not get so far, or the module was not run;
// no-runner: no plugin-host or runner for the module's target here; n/a:
// the check is not one of this row's.
enum class CellStatus { Ok, Failed, Crashed, Warning, Skipped, NotRun, NoRunner, NotApplicable };
const char* CellStatusName(CellStatus s);

struct CheckCell {
  CellStatus status = CellStatus::Ok;
  std::string note;  // why: shown under the word when not ok, and as its tooltip
};

struct CheckMatrix {
  struct Column {
    std::string name, description;
  };
  struct Row {
    std::string name, anchor;  // the anchor of the row's section, without '#'
    std::vector<CheckCell> cells;  // one per column
  };
  std::vector<Column> columns;
  std::vector<Row> rows;
};

// The row's status: the worst of its cells, where anything found outranks
// a module not checked, which outranks ok (n/a counts for nothing).
CellStatus RowStatus(const CheckMatrix::Row& row);

// The matrix as a table (id "checks"), with a line on what the words mean.
// Empty for a matrix without columns.
std::string MatrixHtml(const CheckMatrix& m);

}  // namespace testhost
