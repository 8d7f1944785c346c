// The record reader over arbitrary module images: one or two registrations of
// any kind whose records, tables and texts lie in a buffer that stands in for
// the module. Per input: no sanitizer report (the buffer is exactly as long
// as the input, so a read past the module is one), every problem names a
// record without an address of this run, and the reports render.
//
// Input: a 3-byte header, then the image.
//   0      kind of the first registration (modulo the number of kinds); its
//          record starts the image
//   1      bit 7: a second registration, of kind bits 0-3 (modulo the kinds);
//          bit 6: the HTML report rendered too (the slowest of the three)
//   2      the second record's place in the image, in words
// Words of the image whose top 16 bits are 0xB0B0 are pointers into the image,
// at the offset in their low 16 bits; every other word stays as it is, a
// pointer outside the module when it is followed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "harness.h"
#include "report/help_page.h"
#include "report/report.h"
#include "surface/surface.h"

namespace {

constexpr uint64_t kMark = 0xB0B0;

fakehost::RegistrationKind KindOf(uint8_t b) {
  return fakehost::kRegistrationKinds[b % fakehost::kRegistrationKindCount];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::KeepLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint8_t first = in.byte(), second = in.byte(), at = in.byte();
  const size_t n = in.restSize();
  // Exactly n bytes: the sanitizer reports any read past them.
  auto* image = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (!image) return 0;
  std::memcpy(image, in.rest(), n);
  const auto base = reinterpret_cast<uintptr_t>(image);
  for (size_t i = 0; i + sizeof(uintptr_t) <= n; i += sizeof(uintptr_t)) {
    uintptr_t w;
    std::memcpy(&w, image + i, sizeof w);
    if (sizeof w == 8 && (uint64_t{w} >> 48) == kMark) {
      w = base + (w & 0xFFFF) % n;
      std::memcpy(image + i, &w, sizeof w);
    }
  }
  testhost::ModuleSpan span{image, [&](const void* p) {
                              const auto q = reinterpret_cast<uintptr_t>(p);
                              return q >= base && q < base + n;
                            }};
  fakehost::RegisteredRecords records{{KindOf(first), n ? image : nullptr}};
  if (second & 0x80) {
    const size_t offset = size_t{at} * sizeof(uintptr_t);
    records.push_back({KindOf(second & 15), offset < n ? image + offset : nullptr});
  }
  testhost::Report report;
  report.surface = testhost::ReadSurface(records, span);
  // No address of this run in a problem: the image's address in hex, by its
  // leading digits, appears in none, unless the module's own bytes hold
  // those digits (a problem quotes the module's texts).
  const std::string where = testhost::Hex(base).substr(0, 8);
  const bool quoted = std::string_view(reinterpret_cast<const char*>(in.rest()), n).find(where) !=
                      std::string_view::npos;
  for (const std::string& p : report.surface.problems)
    fuzz::Check(quoted || p.find(where) == std::string::npos, "a problem holds an address", p);
  fuzz::Check(report.surface.registrations.size() == records.size(), "one entry per registration");
  (void)testhost::ToText(report);
  (void)testhost::ToJson(report).dump();
  if (second & 0x40) (void)testhost::ToHtml(report);
  std::free(image);
  return 0;
}
