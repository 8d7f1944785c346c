/*
 * Computes sizes and alignments of declared types by letting the compiler measure their C++
 * counterparts. ScalarLayout looks a name up in that table, and StructureLayout walks the fields
 * in order, asking ScalarLayout first and the caller's `named` for whatever it does not know. A
 * failure answers nothing and writes the reason through `why`, which must therefore not be null.
 */
#include "invoke/structure_layout.h"

#include <cstddef>
#include <cstdint>

namespace testhost {

namespace {

// A type's alignment as a field, as this compiler places it after a char
// (on 32-bit x86 Linux a Double or Int64 field is 4-aligned, elsewhere 8).
template <class T>
struct Probe {
  char lead;
  T field;
};
// `lead` takes byte 0, so the field's offset is its alignment: an int16_t gives {2, 2}.
template <class T>
constexpr MemoryLayout LayoutOf() {
  return {sizeof(T), offsetof(Probe<T>, field)};
}

struct Row {
  const char* name;
  MemoryLayout layout;
};
constexpr Row kRows[] = {
    {"Int8", LayoutOf<int8_t>()},      {"UInt8", LayoutOf<uint8_t>()},
    {"Byte", LayoutOf<uint8_t>()},     {"Boolean", LayoutOf<bool>()},
    {"Int16", LayoutOf<int16_t>()},    {"UInt16", LayoutOf<uint16_t>()},
    {"Int32", LayoutOf<int32_t>()},    {"UInt32", LayoutOf<uint32_t>()},
    {"Color", LayoutOf<uint32_t>()},   {"Single", LayoutOf<float>()},
    {"Int64", LayoutOf<int64_t>()},    {"UInt64", LayoutOf<uint64_t>()},
    {"Currency", LayoutOf<int64_t>()}, {"Double", LayoutOf<double>()},
    {"Integer", LayoutOf<intptr_t>()}, {"Ptr", LayoutOf<void*>()},
    {"UInteger", LayoutOf<uintptr_t>()}, {"OSType", LayoutOf<uint32_t>()},
    {"CString", LayoutOf<char*>()},     {"WString", LayoutOf<wchar_t*>()},
    {"String", LayoutOf<void*>()},
};

// The next multiple of `align`, which must not be 0: 5 rounded to 4 gives 8, and 8 stays 8.
size_t Rounded(size_t n, size_t align) { return (n + align - 1) / align * align; }

}  // namespace

std::optional<MemoryLayout> ScalarLayout(const TypeRef& type) {
  // Comes before the names, since an array of Int8 is a pointer and not one byte.
  if (type.isArray) return LayoutOf<void*>();
  for (const Row& r : kRows)
    if (SameName(type.name, r.name)) return r.layout;
  return std::nullopt;
}

// UInt8, Int32, Int16 end at 1, 8 and 10, and the padding to alignment 4 makes 12.
std::optional<MemoryLayout> StructureLayout(const std::vector<StructureField>& fields,
                                      const NamedLayout& named, std::string* why) {
  MemoryLayout whole;
  for (const StructureField& f : fields) {
    std::optional<MemoryLayout> one;
    if (f.stringSize > 0) {
      one = MemoryLayout{static_cast<size_t>(f.stringSize), 1};
    } else if (!(one = ScalarLayout(f.type))) {
      std::string inner;
      // Asked last, so a structure named like a built-in type never replaces it.
      one = named(f.type.name, &inner);
      if (!one) {
        *why = "field " + f.name + ": " + inner;
        return std::nullopt;
      }
    }
    const size_t count = f.count > 0 ? static_cast<size_t>(f.count) : 1;
    // Divides rather than multiplies so that a huge count cannot overflow; the test of the size
    // keeps an empty type from dividing by 0.
    if (one->size && count > kMaxStructureBytes / one->size) {
      *why = "field " + f.name + ": more than " + std::to_string(kMaxStructureBytes) + " bytes";
      return std::nullopt;
    }
    whole.size = Rounded(whole.size, one->align) + one->size * count;
    if (one->align > whole.align) whole.align = one->align;
  }
  whole.size = Rounded(whole.size, whole.align);
  // The test above bounds single fields only; their sum is bounded here.
  if (whole.size > kMaxStructureBytes) {
    *why = "more than " + std::to_string(kMaxStructureBytes) + " bytes";
    return std::nullopt;
  }
  return whole;
}

}  // namespace testhost
