/*
 * Decodes raw deflate with zlib where CP_HAVE_ZLIB is defined. Inflate asks HaveZlib() and
 * otherwise turns to InflateOwn, so it does not reach the stub that returns no data. Output grows
 * chunk by chunk and is checked against the limit after each step.
 */
#include "base/inflate.h"

#ifdef CP_HAVE_ZLIB
#include <zlib.h>

#include <algorithm>
#include <limits>
#endif

namespace testhost {

#ifdef CP_HAVE_ZLIB
bool HaveZlib() { return true; }

Inflated InflateZlib(const uint8_t* in, size_t size, size_t limit) {
  // Keeps limit + 1 below from wrapping to zero.
  limit = std::min(limit, std::numeric_limits<size_t>::max() - 1);
  Inflated r;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return r;  // raw deflate: no zlib header
  std::vector<uint8_t> out;
  const size_t chunk = 1 << 16;
  size_t inLeft = size;
  const uint8_t* next = in;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && inLeft > 0) {
      // avail_in is a uInt, so larger input is fed in pieces.
      const size_t n = std::min<size_t>(inLeft, std::numeric_limits<uInt>::max());
      z.next_in = const_cast<Bytef*>(next);
      z.avail_in = static_cast<uInt>(n);
      next += n;
      inLeft -= n;
    }
    // One byte past the limit tells a stream that is too large from one that ends there.
    const size_t room = std::min(chunk, limit + 1 - out.size());
    const size_t had = out.size();
    out.resize(had + room);
    z.next_out = out.data() + had;
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    // Trimmed to what zlib wrote, so size() counts real output.
    out.resize(had + (room - z.avail_out));
    if (out.size() > limit) {
      inflateEnd(&z);
      r.error = InflateError::TooLarge;
      return r;
    }
    // Out of input before the end: cut short.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && inLeft == 0 && z.avail_out != 0))
      break;
  }
  inflateEnd(&z);
  // Any other ending leaves data empty and the error at Damaged.
  if (rc == Z_STREAM_END) r.data = std::move(out);
  return r;
}
#else
bool HaveZlib() { return false; }
Inflated InflateZlib(const uint8_t*, size_t, size_t) { return {}; }
#endif

Inflated Inflate(const uint8_t* in, size_t size, size_t limit) {
  return HaveZlib() ? InflateZlib(in, size, limit) : InflateOwn(in, size, limit);
}

}  // namespace testhost
