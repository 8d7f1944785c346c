// The unit tests' implementation of the module's platform seam: it records
// every debugger-output line byte for byte, accounts for every global-heap
// block, and can be told to fail the next allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fakeplatform {

// Forgets lines, blocks, counts and problems; fails no allocation.
void Reset();

// Every DebugOutput line since the last Reset, exact bytes, in order.
const std::vector<std::string>& Lines();

int AllocCount();     // GlobalAllocZeroed calls, failed ones included
int ReleaseCount();   // GlobalRelease calls
int LiveBlocks();     // blocks handed out and not yet released
const std::vector<size_t>& AllocSizes();  // byte counts asked for, in order

// The next n calls of GlobalAllocZeroed answer null.
void FailNextAllocations(int n);

// Each released block's contents at the moment it was released, in order.
const std::vector<std::vector<uint8_t>>& ReleasedContents();

// Misuse seen so far: a block released twice or never handed out, bytes
// written past the end of a block, a null line.
const std::vector<std::string>& Problems();

}  // namespace fakeplatform
