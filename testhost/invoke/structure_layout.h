// How a value of a declared type lies in memory on this target: its size and
// alignment as a field of a structure, and a structure's, laid out from its
// fields as this target's C compiler lays out the same C structure (each
// field at the next multiple of its alignment, the whole padded to the
// largest). A fixed-size string ("Name as String * 20") is its bytes, a
// field's element count ("Cells(4) as UInt8") repeats its type.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoke/declaration.h"

namespace testhost {

struct MemoryLayout {
  size_t size = 0;
  size_t align = 1;
};

// A type of the language on this target (Int8 ... Integer, Ptr, Boolean,
// Double, Single, Color, String and objects as a pointer); nothing for a
// name that is none of them (a structure's or an enum's).
std::optional<MemoryLayout> ScalarLayout(const TypeRef& type);

// The layout of a type named by a field that is no type of the language: a
// structure's or an enum's, or nothing with `why` set.
using NamedLayout =
    std::function<std::optional<MemoryLayout>(std::string_view name, std::string* why)>;

// The largest structure laid out: one a host would pass by reference.
inline constexpr size_t kMaxStructureBytes = size_t{1} << 24;

// A structure laid out from its fields; nothing, with `why` set, when a
// field's type cannot be sized.
std::optional<MemoryLayout> StructureLayout(const std::vector<StructureField>& fields,
                                      const NamedLayout& named, std::string* why);

}  // namespace testhost
