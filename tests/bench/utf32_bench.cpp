// UTF-32 to UTF-16, timed: the module's Utf32ToUtf16 and the UTF-32 path of
// REALBuildUnicodeString (host below 2013.0), against ICU's converter and
// against memcpy of the output's size, the limit of any converter. Texts of
// BMP code points only and of half supplementary code points, below and
// above the 200-code-point limit of the local buffer.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "host/startup.h"
#include "minimal_host.h"
#include "runtime/strings.h"

namespace {

enum Kind { Bmp = 0, Supplementary = 1 };

// Random letters and symbols of the BMP outside the surrogates; for the
// second kind every other code point lies above U+FFFF.
std::vector<uint32_t> text(int kind, int64_t count) {
  std::mt19937 rng(20853);
  std::uniform_int_distribution<uint32_t> bmp(0x20, 0xD7FF);
  std::uniform_int_distribution<uint32_t> supp(0x10000, 0x10FFFF);
  std::vector<uint32_t> t(static_cast<size_t>(count));
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = kind == Supplementary && i % 2 ? supp(rng) : bmp(rng);
  return t;
}

// The module and ICU must agree on these texts, or the race is meaningless.
void checkAgreement(const std::vector<uint32_t>& t) {
  std::vector<uint16_t> mine(2 * t.size() + 1), icu(2 * t.size() + 1);
  const size_t n = cocoa::Utf32ToUtf16(t.data(), t.size(), mine.data());
  UErrorCode status = U_ZERO_ERROR;
  int32_t m = 0;
  u_strFromUTF32WithSub(reinterpret_cast<UChar*>(icu.data()), static_cast<int32_t>(icu.size()),
                        &m, reinterpret_cast<const UChar32*>(t.data()),
                        static_cast<int32_t>(t.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status) || static_cast<size_t>(m) != n ||
      std::memcmp(mine.data(), icu.data(), 2 * n) != 0) {
    std::fprintf(stderr, "Utf32ToUtf16 and ICU disagree\n");
    std::abort();
  }
}

struct Input {
  std::vector<uint32_t> in;
  std::vector<uint16_t> out;
  size_t outUnits;
};

Input prepare(benchmark::State& s) {
  Input i{text(static_cast<int>(s.range(0)), s.range(1)), {}, 0};
  i.out.resize(2 * i.in.size() + 1);
  checkAgreement(i.in);
  i.outUnits = cocoa::Utf32ToUtf16(i.in.data(), i.in.size(), i.out.data());
  return i;
}

void finish(benchmark::State& s, const Input& i) {
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * 4 * i.in.size()));
  s.counters["outUnits"] = static_cast<double>(i.outUnits);
}

void BM_Utf32ToUtf16(benchmark::State& s) {
  Input i = prepare(s);
  for (auto _ : s) {
    benchmark::DoNotOptimize(cocoa::Utf32ToUtf16(i.in.data(), i.in.size(), i.out.data()));
    benchmark::ClobberMemory();
  }
  finish(s, i);
}

void BM_Icu(benchmark::State& s) {
  Input i = prepare(s);
  auto* out = reinterpret_cast<UChar*>(i.out.data());
  const auto* in = reinterpret_cast<const UChar32*>(i.in.data());
  const auto capacity = static_cast<int32_t>(i.out.size());
  const auto count = static_cast<int32_t>(i.in.size());
  for (auto _ : s) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF32WithSub(out, capacity, &n, in, count, 0xFFFD, nullptr, &status);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  finish(s, i);
}

// Copying the finished output: no converter can write its result faster.
void BM_MemcpyOutput(benchmark::State& s) {
  Input i = prepare(s);
  std::vector<uint16_t> copy(i.out.size());
  for (auto _ : s) {
    std::memcpy(copy.data(), i.out.data(), 2 * (i.outUnits + 1));
    benchmark::ClobberMemory();
  }
  finish(s, i);
}

// The whole UTF-32 path of a host before 2013.0: conversion into the local
// buffer (or a platform block from 200 code points on) and the two host
// calls of the UTF-16 step, answered at once by the minimal host.
void BM_BuildUnicodeStringUtf32(benchmark::State& s) {
  Input i = prepare(s);
  minimalhost::Reset(2012.0);
  cocoa::ResetModuleState();
  cocoa::StartUp(minimalhost::Lookup);
  const auto bytes = static_cast<int64_t>(4 * i.in.size());
  for (auto _ : s) {
    benchmark::DoNotOptimize(cocoa::REALBuildUnicodeString(i.in.data(), bytes, 0x0C000100));
  }
  finish(s, i);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"supplementary", "count"});
  for (int kind : {Bmp, Supplementary})
    for (int64_t count : {64, 199, 200, 1000, 10000}) b->Args({kind, count});
}

BENCHMARK(BM_Utf32ToUtf16)->Apply(Sizes);
BENCHMARK(BM_Icu)->Apply(Sizes);
BENCHMARK(BM_MemcpyOutput)->Apply(Sizes);
BENCHMARK(BM_BuildUnicodeStringUtf32)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
