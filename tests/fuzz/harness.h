// Shared pieces of the fuzz targets: the input reader, one fresh fake host and
// fresh module state per input, failure reports that reach the real standard
// error (the runs discard the module's own stderr trace with
// -close_fd_mask=2), and the reference UTF-32 conversion, written here from
// the conversion rules and independent of the module's converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "fakehost/fake_host.h"
#include "host/services.h"
#include "host/startup.h"
#include "runtime/trace.h"

namespace fuzz {

// Reads the fixed header of an input from its front; missing bytes read as 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return v;
  }
  const uint8_t* rest() const { return data_ + pos_; }
  size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Host versions of the four eras the string layer tells apart.
inline double VersionOf(uint8_t era, uint8_t fraction) {
  static constexpr double kEra[4] = {0.0, 2011.0, 2012.0, 2013.0};
  if ((era & 3) == 0) return 0.0;
  return kEra[era & 3] + (fraction % 100) / 100.0;
}

// A duplicate of standard error taken before libFuzzer closes it.
inline FILE*& Log() {
  static FILE* log = stderr;
  return log;
}

inline void KeepLog() {
  if (FILE* f = fdopen(dup(2), "w")) Log() = f;
}

[[noreturn]] inline void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(Log(), "FUZZ CHECK FAILED: %s%s%s\n", what, detail.empty() ? "" : ": ",
               detail.c_str());
  std::fflush(Log());
  std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) Fail(what, detail);
}

// One input's world: a fresh fake host, the module bound to it as start-up
// would leave it at `version`, and the trace switch as asked.
class Session {
 public:
  Session(double version, bool trace) {
    cocoa::ResetModuleState();
    cocoa::hostVersion = version;
    cocoa::hostServices.resolver = &fakehost::Host::Lookup;
    cocoa::traceEnabled = trace;
  }
  ~Session() { cocoa::ResetModuleState(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  fakehost::Host host;

  // The string's bytes and label; the string stays live.
  const fakehost::StringInfo& info(const void* s) const {
    Check(host.isString(s), "result is not a live host string");
    return host.string(s);
  }

  // Releases the result, drops any pending exception, and requires that the
  // module released every other reference it took.
  void finish(void* result) {
    if (result != nullptr) host.releaseString(result);
    host.takePending();
    std::string report;
    Check(host.balanced(&report), "host references not balanced", report);
  }
};

// UTF-16 of UTF-32 units by the rules: BMP units copied except surrogates,
// which are dropped; U+10000..U+10FFFF as a surrogate pair; anything above as
// U+FFFD. Units are read little-endian from bytes.
inline std::u16string ReferenceUtf16(const uint8_t* bytes, size_t count) {
  std::u16string out;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* b = bytes + 4 * i;
    const uint32_t u = b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24;
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    if (u > 0x10FFFF) {
      out.push_back(u'\uFFFD');
    } else if (u >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 | (u - 0x10000) >> 10));
      out.push_back(static_cast<char16_t>(0xDC00 | (u & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(u));
    }
  }
  return out;
}

// UTF-8 of the same units under the same rules, straight from the code points.
inline std::string ReferenceUtf8(const uint8_t* bytes, size_t count) {
  std::string out;
  auto put = [&out](uint32_t c) { out.push_back(static_cast<char>(c)); };
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* b = bytes + 4 * i;
    uint32_t u = b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24;
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    if (u > 0x10FFFF) u = 0xFFFD;
    if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | u >> 6), put(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      put(0xE0 | u >> 12), put(0x80 | (u >> 6 & 0x3F)), put(0x80 | (u & 0x3F));
    } else {
      put(0xF0 | u >> 18), put(0x80 | (u >> 12 & 0x3F));
      put(0x80 | (u >> 6 & 0x3F)), put(0x80 | (u & 0x3F));
    }
  }
  return out;
}

inline std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15], ' '};
  return out;
}

}  // namespace fuzz
