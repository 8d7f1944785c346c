// What tells two checks of one package from checks of two: a digest of the
// package's listing, each file's name inside it, its size and its bytes, in
// the order of the names. An archive and the same tree as a folder have one
// digest; so do two archives of the same files written differently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plugin_host/package_tree.h"

namespace testhost {

// 64-bit FNV-1a, continued from `h` over `bytes`.
inline constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
uint64_t Fnv1a(std::string_view bytes, uint64_t h = kFnvOffset);

// "fnv1a64:" and sixteen lower-case hex digits.
std::string ListingDigest(const Tree& tree);

}  // namespace testhost
