/*
 * The first pass finds each column's widest cell in bytes; the second pads cells to that width and
 * trims trailing spaces.
 */
#include "plugin_host/text_table.h"

#include <algorithm>

namespace testhost {

std::string Table(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
  std::vector<size_t> width;
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); ++c) {
      if (width.size() <= c) width.push_back(0);
      width[c] = std::max(width[c], r[c].size());
    }
  std::string out;
  for (const auto& r : rows) {
    std::string line = indent;
    for (size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      // Two spaces part the columns: in one 5 wide, "abc" is followed by 5 - 3 + 2 = 4.
      if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace testhost
