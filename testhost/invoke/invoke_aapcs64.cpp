// arm64, AAPCS64 (Linux, and Windows for calls that are not variadic):
// integer words in x0-x7, Singles and Doubles in v0-v7 (a Single in the low
// 32 bits of its register), each class counted on its own; the rest on the
// stack in order, one 8-byte slot per argument (a Single in the low 4 bytes
// of its slot). Results: x0, d0 or s0. On Windows x18 holds the thread's
// environment block and is never touched: the call is made by the compiler
// from an ordinary C function type, which keeps it for the target.
#if defined(__aarch64__)
#include <bit>

#include "invoke/invoke_backends.h"

namespace testhost::backend {
namespace {

using u64 = uint64_t;
constexpr int kIntRegs = 8;
constexpr int kFloatRegs = 8;

template <class R>
using Form = R (*)(u64, u64, u64, u64, u64, u64, u64, u64, double, double, double, double, double, double, double, double,
                   u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64);
static_assert(kMaxStackArgs == 12);

template <class R>
R Call(const void* fn, const u64* x, const u64* v, const u64* st) {
  auto f = reinterpret_cast<Form<R>>(const_cast<void*>(fn));
  auto d = [&](int i) { return std::bit_cast<double>(v[i]); };
  return f(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], d(0), d(1), d(2), d(3), d(4), d(5),
           d(6), d(7), st[0], st[1], st[2], st[3], st[4], st[5], st[6], st[7], st[8], st[9],
           st[10], st[11]);
}

Need NeedAapcs64(std::span<const Arg> args) {
  int ni = 0, nf = 0, ns = 0;
  for (const Arg& a : args)
    if (a.floating() ? ++nf > kFloatRegs : ++ni > kIntRegs) ++ns;
  return {ns, kMaxStackArgs};
}

uint64_t InvokeAapcs64(const void* fn, std::span<const Arg> args, ResultClass result,
                       const CallOptions&, CallEffects*) {
  u64 x[kIntRegs] = {}, v[kFloatRegs] = {}, st[kMaxStackArgs] = {};
  int ni = 0, nf = 0, ns = 0;
  for (const Arg& a : args) {
    if (!a.floating() && ni < kIntRegs) x[ni++] = a.bits;
    else if (a.floating() && nf < kFloatRegs) v[nf++] = a.bits;
    else st[ns++] = a.bits;
  }
  switch (result) {
    case ResultClass::Double: return std::bit_cast<u64>(Call<double>(fn, x, v, st));
    case ResultClass::Single: return std::bit_cast<uint32_t>(Call<float>(fn, x, v, st));
    default: return Call<u64>(fn, x, v, st);
  }
}

constexpr Backend kRow{Abi::Aapcs64, NeedAapcs64, InvokeAapcs64};

}  // namespace

const Backend* const kAapcs64 = &kRow;

}  // namespace testhost::backend
#else
#include "invoke/invoke_backends.h"
namespace testhost::backend {
const Backend* const kAapcs64 = nullptr;
}  // namespace testhost::backend
#endif
