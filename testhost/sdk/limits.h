// How far plugin-host follows what a module hands it: past these, a count,
// a text or a size is a problem in the report and is not followed, so that a
// damaged record cannot make the host read or allocate without bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fakehost {

inline constexpr int64_t kMaxRecordCount = 100000;  // entries of one table
inline constexpr size_t kMaxText = 4096;            // bytes of one text, its NUL aside
inline constexpr uint64_t kMaxDataSize = uint64_t{1} << 24;  // an object's instance data
inline constexpr int kMaxModuleDepth = 8;           // modules inside modules
inline constexpr size_t kMaxAskedName = 512;        // bytes of a name asked of the framework, its NUL aside

}  // namespace fakehost
