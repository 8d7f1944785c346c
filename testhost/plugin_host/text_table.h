// Plain-text tables for a terminal.
#pragma once

#include <string>
#include <vector>

namespace testhost {

// Rows of cells aligned in columns, the last one left ragged.
std::string Table(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

}  // namespace testhost
