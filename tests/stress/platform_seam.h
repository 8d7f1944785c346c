// What the stress test's platform seam saw: every debugger line with its
// count, and the global-heap blocks not yet released.
#pragma once

#include <map>
#include <string>

namespace stress {

void ResetSeam();  // forgets the lines; blocks still live stay counted
std::map<std::string, int> DebugLines();
int DebugLineCount();
int LiveBlocks();

}  // namespace stress
