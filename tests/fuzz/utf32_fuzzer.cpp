// The UTF-32 path, differentially: Utf32ToUtf16 against the reference
// conversion, into an output buffer pre-filled with a canary that must stay
// intact past the terminating zero; and REALBuildUnicodeString with UTF-32
// text on a host before 2013.0 (local buffer below 200 code points, a
// global-heap block from 200 on), whose host string must hold the UTF-8 of
// the reference conversion.
//
// Input: a 2-byte header, then the UTF-32 units (little-endian).
//   0   bits 0-1 host era (none, 2011, 2012; 3 counts as none), bit 2 trace
//       on, bits 3-4 misalignment of the units (0-3 bytes), bit 5 canary
//   1   hundredths of the host version
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "runtime/strings.h"

namespace {

constexpr size_t kGuardUnits = 16;

void CheckConverter(const uint8_t* units, size_t count, uint16_t canary) {
  const std::u16string want = fuzz::ReferenceUtf16(units, count);
  std::vector<uint16_t> out(2 * count + 1 + kGuardUnits, canary);
  const size_t n = cocoa::Utf32ToUtf16(reinterpret_cast<const uint32_t*>(units), count, out.data());
  fuzz::Check(n == want.size(), "unit count",
              std::to_string(n) + " want " + std::to_string(want.size()));
  for (size_t i = 0; i < n; ++i)
    fuzz::Check(out[i] == want[i], "unit differs", "at " + std::to_string(i));
  fuzz::Check(out[n] == 0, "no terminating zero unit");
  for (size_t i = n + 1; i < out.size(); ++i)
    fuzz::Check(out[i] == canary, "written past the terminating zero", "at " + std::to_string(i));
}

void CheckBuild(const uint8_t* bytes, size_t length, double version, bool trace) {
  fuzz::Session s(version, trace);
  void* result = nullptr;
  try {
    result = cocoa::REALBuildUnicodeString(bytes, static_cast<int64_t>(length), 0x0C000100);
  } catch (...) {
    fuzz::Fail("exception escaped REALBuildUnicodeString");
  }
  fuzz::Check(!s.host.hasPending(), "UTF-32 build raised an exception");
  if (length == 0) {
    fuzz::Check(result == nullptr && s.host.calls().empty(), "empty data reached the host");
  } else {
    const std::string want = fuzz::ReferenceUtf8(bytes, length / 4);
    if (result != nullptr) {
      fuzz::Check(s.info(result).encoding == 0x08000100, "result not labelled UTF-8");
      fuzz::Check(s.info(result).bytes == want, "result bytes",
                  fuzz::Hex(s.info(result).bytes) + "/ want " + fuzz::Hex(want));
    } else {
      fuzz::Check(want.empty(), "UTF-32 text gave nil");
    }
  }
  s.finish(result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::KeepLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint8_t flags = in.byte();
  const uint8_t era = (flags & 3) == 3 ? 0 : flags & 3;
  const double version = fuzz::VersionOf(era, in.byte());
  const size_t shift = flags >> 3 & 3;
  const uint16_t canary = flags & 0x20 ? 0xFFFF : 0xA5A5;

  // The units in an allocation of exactly their size, at the asked misalignment,
  // so that any read past them is reported.
  const size_t length = in.restSize();
  std::vector<uint8_t> storage(shift + length);
  if (length > 0) std::memcpy(storage.data() + shift, in.rest(), length);
  const uint8_t* units = storage.data() + shift;

  CheckConverter(units, length / 4, canary);
  CheckBuild(units, length, version, flags & 0x04);
  return 0;
}
