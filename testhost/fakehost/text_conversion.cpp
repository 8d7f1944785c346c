// Text conversion for the fake host: iconv natively, the Win32 code-page API
// on Windows.
#include "fakehost/text_conversion.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "fakehost/fake_host.h"
#include "fakehost/keep_teb.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace fakehost {

namespace {

// Both directions go through code points: decode the source into scalar
// values (invalid input becomes U+FFFD), then encode them into the target.

constexpr char32_t kReplacement = 0xFFFD;

// The gate for both back ends: CodePage and IconvName send any code they do not list to a default,
// so an encoding added here but not there would be converted under the wrong table without an
// error.
bool Known(uint32_t e) {
  switch (e) {
    case enc::kUTF8: case enc::kUTF16: case enc::kUTF32: case enc::kASCII:
    case enc::kMacRoman: case enc::kISOLatin1: case enc::kWindowsLatin1:
      return true;
    default:
      return false;
  }
}

#ifdef _WIN32

// The code-page functions, with x18 kept (keep_teb.h).
int ToWide(UINT cp, const char* in, int n, wchar_t* out, int room) {
  [[maybe_unused]] const KeepTeb keep;
  return MultiByteToWideChar(cp, 0, in, n, out, room);
}

int FromWide(UINT cp, DWORD flags, const wchar_t* in, int n, char* out, int room, const char* dflt) {
  [[maybe_unused]] const KeepTeb keep;
  return WideCharToMultiByte(cp, flags, in, n, out, room, dflt, nullptr);
}

UINT CodePage(uint32_t e) {
  switch (e) {
    case enc::kUTF8: return 65001;
    case enc::kMacRoman: return 10000;
    case enc::kISOLatin1: return 28591;
    case enc::kWindowsLatin1: return 1252;
    default: return 20127;
  }
}

std::u32string FromUtf16(const uint16_t* u, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; ++i) {
    uint16_t a = u[i];
    if (a >= 0xD800 && a < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out += static_cast<char32_t>(0x10000 + ((a - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else {
      // A surrogate without its partner costs one U+FFFD and consumes one unit, so the unit after
      // it is still read in its own right.
      out += (a >= 0xD800 && a < 0xE000) ? kReplacement : static_cast<char32_t>(a);
    }
  }
  return out;
}

// Relies on Decode having replaced surrogates and values above 0x10FFFF; a larger value would
// overflow the high half.
std::u16string ToUtf16(const std::u32string& cps) {
  std::u16string out;
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::u32string Decode(const std::string& in, uint32_t from) {
  std::u32string out;
  if (from == enc::kUTF16) {
    std::vector<uint16_t> units(in.size() / 2);
    std::memcpy(units.data(), in.data(), units.size() * 2);
    out = FromUtf16(units.data(), units.size());
    // An odd last byte counts as one bad character: five bytes give two units and then U+FFFD.
    if (in.size() % 2) out += kReplacement;
  } else if (from == enc::kUTF32) {
    for (size_t i = 0; i + 4 <= in.size(); i += 4) {
      uint32_t c;
      std::memcpy(&c, in.data() + i, 4);
      bool ok = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
      out += ok ? static_cast<char32_t>(c) : kReplacement;
    }
    if (in.size() % 4) out += kReplacement;
  } else if (from == enc::kASCII) {
    for (unsigned char c : in) out += c < 0x80 ? static_cast<char32_t>(c) : kReplacement;
  } else {
    UINT cp = CodePage(from);
    // The first call only measures, the second fills. With an explicit length no terminator is
    // counted, and with flags of 0 invalid bytes are replaced instead of failing the call.
    int n = ToWide(cp, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return std::u32string(in.size(), kReplacement);
    std::vector<wchar_t> w(static_cast<size_t>(n));
    ToWide(cp, in.data(), static_cast<int>(in.size()), w.data(), n);
    out = FromUtf16(reinterpret_cast<const uint16_t*>(w.data()), w.size());
  }
  return out;
}

std::string Encode(const std::u32string& cps, uint32_t to) {
  std::string out;
  if (to == enc::kUTF16) {
    std::u16string u = ToUtf16(cps);
    out.assign(reinterpret_cast<const char*>(u.data()), u.size() * 2);
  } else if (to == enc::kUTF32) {
    out.assign(reinterpret_cast<const char*>(cps.data()), cps.size() * 4);
  } else if (to == enc::kASCII) {
    for (char32_t c : cps) out += c < 0x80 ? static_cast<char>(c) : '?';
  } else {
    std::u16string u = ToUtf16(cps);
    auto* w = reinterpret_cast<const wchar_t*>(u.data());
    int wn = static_cast<int>(u.size());
    UINT cp = CodePage(to);
    // For UTF-8 the API fails if given this flag or a default character. For the other pages the
    // flag stops lookalike substitutions, so a character without an exact match becomes "?".
    DWORD flags = cp == 65001 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* dflt = cp == 65001 ? nullptr : "?";
    int n = FromWide(cp, flags, w, wn, nullptr, 0, dflt);
    if (n <= 0) return std::string(cps.size(), '?');
    out.resize(static_cast<size_t>(n));
    FromWide(cp, flags, w, wn, out.data(), n, dflt);
  }
  return out;
}

#else  // iconv

const char* IconvName(uint32_t e) {
  switch (e) {
    case enc::kUTF8: return "UTF-8";
    // The byte order is spelled out so that iconv neither writes a byte order mark nor takes one
    // as a sign of the order.
    case enc::kUTF16: return "UTF-16LE";
    case enc::kUTF32: return "UTF-32LE";
    case enc::kASCII: return "ASCII";
    case enc::kMacRoman: return "MACINTOSH";
    case enc::kISOLatin1: return "ISO-8859-1";
    default: return "CP1252";
  }
}

size_t UnitSize(uint32_t e) { return e == enc::kUTF16 ? 2 : e == enc::kUTF32 ? 4 : 1; }

// Runs iconv over the whole input; `onError` handles an unconvertible unit of
// `unit` bytes (or an incomplete tail) and answers how many bytes to skip.
template <class OnError>
std::string RunIconv(const char* to, const char* from, const std::string& in, size_t unit,
                     OnError onError) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    // Saved at once, because the append below may allocate and change errno.
    int err = errno;
    out.append(buf, static_cast<size_t>(dst - buf));
    // A full buffer is no error: iconv has already advanced src and left, so the next round goes
    // on with an empty buffer.
    if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
    // EINVAL means the input ends inside a character, so the whole tail is dropped for one
    // replacement: UTF-8 bytes 41 E2 82 decode to "A" and a single U+FFFD. Other errors skip one
    // unit, which keeps UTF-16 and UTF-32 input aligned.
    size_t skip = err == EINVAL ? left : std::min(unit, left);
    onError(out);
    src += skip;
    left -= skip;
    // Returns the descriptor to its initial state before reading resumes after the skipped bytes.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

std::u32string Decode(const std::string& in, uint32_t from) {
  std::string raw = RunIconv("UTF-32LE", IconvName(from), in, UnitSize(from), [](std::string& o) {
    char32_t r = kReplacement;
    o.append(reinterpret_cast<const char*>(&r), 4);
  });
  std::u32string out(raw.size() / 4, U'\0');
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

std::string Encode(const std::u32string& cps, uint32_t to) {
  std::string raw(reinterpret_cast<const char*>(cps.data()), cps.size() * 4);
  // Finds out once what the target makes of U+FFFD: its own encoding of it in the Unicode forms,
  // "?" where it has none. That result then stands in for each code point the target cannot hold.
  // The explicit length 4 keeps the zero bytes of the literal.
  std::string fffd = RunIconv(IconvName(to), "UTF-32LE", std::string("\xFD\xFF\0\0", 4), 4,
                              [](std::string& o) { o += '?'; });
  return RunIconv(IconvName(to), "UTF-32LE", raw, 4, [&](std::string& o) { o += fffd; });
}

#endif

}  // namespace

std::optional<std::string> Convert(const std::string& in, bool labelled, uint32_t from,
                                   uint32_t to) {
  if (!labelled || from == enc::kNone) from = enc::kUTF8;
  // Checked before the empty case, so an empty string with an unknown code still answers nullopt.
  // Equal encodings are not short-circuited either: UTF-8 to UTF-8 replaces invalid bytes.
  if (!Known(from) || !Known(to)) return std::nullopt;
  if (in.empty()) return std::string();
  return Encode(Decode(in, from), to);
}

}  // namespace fakehost
