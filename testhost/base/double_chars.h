// A Double read from the whole of a text, as std::from_chars reads it: no
// spaces, no '+', no hexadecimal form. libc++ 16 (Zig's, the Windows arm64
// toolchain) has no from_chars for floating point; there strtod reads it,
// with what it takes beyond from_chars refused first.
#pragma once

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace testhost {

inline bool DoubleFromChars(std::string_view t, double* out) {
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
  const size_t sign = t.substr(0, 1) == "-" ? 1 : 0;
  if (t.size() == sign || t[sign] == '+' || t[sign] == ' ' || t[sign] == '\t' || t[sign] == '-' ||
      t.substr(sign, 2) == "0x" || t.substr(sign, 2) == "0X")
    return false;
  const std::string text(t);
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  *out = d;
  return true;
#else
  double d = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  *out = d;
  return true;
#endif
}

}  // namespace testhost
