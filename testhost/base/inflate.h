// Raw deflate streams (a zip archive's deflated entries) decoded with a bound
// on what they may grow to, so that a crafted stream cannot take memory
// without end. zlib decodes them where the target has it; the decoder of
// inflate_own.cpp serves the targets without it (Windows arm64), and is
// fuzzed against zlib so that both read every stream alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testhost {

enum class InflateError { Damaged, TooLarge };

struct Inflated {
  std::optional<std::vector<uint8_t>> data;
  InflateError error = InflateError::Damaged;  // when there is no data
};

// `in` decoded: nothing when it is malformed, cut short, or would decode to
// more than `limit` bytes.
Inflated Inflate(const uint8_t* in, size_t size, size_t limit);

// The two decoders by name, for the tests and the fuzzer that compare them.
Inflated InflateOwn(const uint8_t* in, size_t size, size_t limit);
bool HaveZlib();
Inflated InflateZlib(const uint8_t* in, size_t size, size_t limit);  // HaveZlib() only

}  // namespace testhost
