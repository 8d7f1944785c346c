// The zip reader and both deflate decoders over arbitrary bytes. Per input:
// no sanitizer report, no run past the bounds (libFuzzer's RSS limit and
// timeout catch memory or time without end), every entry read back with its
// directory's size, and the own decoder answering exactly as zlib does.
//
// Input: byte 0 chooses: even, the whole input is an archive; odd, the rest
// is a raw deflate stream, decoded under a limit of (byte 1) * 256 bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/inflate.h"
#include "base/zip_read.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::KeepLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    const std::vector<uint8_t> bytes(data, data + size);
    const testhost::ZipLimits limits{64, 1 << 20, 4 << 20};
    std::string error;
    std::optional<std::vector<testhost::ZipItem>> items =
        testhost::ReadZipDirectory(bytes, limits, &error);
    if (!items) {
      fuzz::Check(!error.empty(), "a refused archive without a reason");
      return 0;
    }
    uint64_t total = 0;
    for (const testhost::ZipItem& item : *items) {
      std::optional<std::vector<uint8_t>> entry = testhost::ReadZipItem(bytes, item, &error);
      if (!entry) continue;
      fuzz::Check(entry->size() == item.size, "an entry of another size than its directory's",
                  item.name);
      total += entry->size();
    }
    fuzz::Check(total <= limits.totalBytes, "entries past the total limit");
    return 0;
  }
  const size_t limit = size > 1 ? size_t{data[1]} * 256 : 0;
  const uint8_t* stream = data + (size > 1 ? 2 : 1);
  const size_t n = size - (size > 1 ? 2 : 1);
  const testhost::Inflated own = testhost::InflateOwn(stream, n, limit);
  if (own.data) fuzz::Check(own.data->size() <= limit, "the own decoder past its limit");
  if (!testhost::HaveZlib()) return 0;
  const testhost::Inflated z = testhost::InflateZlib(stream, n, limit);
  fuzz::Check(own.data.has_value() == z.data.has_value(), "the decoders disagree on success",
              own.data ? "own decodes, zlib refuses" : "zlib decodes, own refuses");
  if (own.data)
    fuzz::Check(*own.data == *z.data, "the decoders decode differently");
  else
    fuzz::Check(own.error == z.error, "the decoders refuse for different reasons");
  return 0;
}
