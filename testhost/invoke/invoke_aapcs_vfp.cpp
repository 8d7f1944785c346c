// 32-bit ARM, AAPCS with VFP registers (Debian's armhf): integer words in
// r0-r3, a 64-bit integer in an even-odd pair; Singles and Doubles in the VFP
// bank s0-s15 / d0-d7, a Single back-filling the free half of a pair that a
// Double skipped; the rest on the stack in order, 4-byte words, a 64-bit
// value 8-byte aligned. Once a floating argument goes to the stack no later
// one takes a VFP register. Results: r0:r1, d0 or s0.
//
// One C form covers every mix: four words for r0-r3, sixteen floats for
// s0-s15 (a Double is its two halves), then the stack words.
#if defined(__arm__)
#include <bit>

#include "invoke/invoke_backends.h"

namespace testhost::backend {
namespace {

using u32 = uint32_t;
constexpr int kCoreRegs = 4;
constexpr int kSingleRegs = 16;

template <class R>
using Form = R (*)(u32, u32, u32, u32, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float,
                   u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32);
static_assert(kMaxStackWords == 32);

struct Placed {
  u32 core[kCoreRegs] = {};
  u32 vfp[kSingleRegs] = {};
  u32 st[kMaxStackWords + 2] = {};
  int stack = 0;  // words used, alignment gaps included
};

Placed Place(std::span<const Arg> args) {
  Placed p;
  int ncrn = 0;
  bool used[kSingleRegs] = {};
  bool vfpClosed = false;
  auto push = [&](u32 w) {
    if (p.stack < kMaxStackWords + 2) p.st[p.stack] = w;
    ++p.stack;
  };
  for (const Arg& a : args) {
    const u32 lo = static_cast<u32>(a.bits), hi = static_cast<u32>(a.bits >> 32);
    switch (a.kind) {
      case ArgKind::Word:
      case ArgKind::Int32:
        if (ncrn < kCoreRegs) p.core[ncrn++] = lo;
        else push(lo);
        break;
      case ArgKind::Int64:
        ncrn += ncrn & 1;
        if (ncrn <= kCoreRegs - 2) {
          p.core[ncrn++] = lo;
          p.core[ncrn++] = hi;
        } else {
          ncrn = kCoreRegs;
          p.stack += p.stack & 1;
          push(lo), push(hi);
        }
        break;
      case ArgKind::Single: {
        int i = 0;
        while (!vfpClosed && i < kSingleRegs && used[i]) ++i;
        if (!vfpClosed && i < kSingleRegs) {
          used[i] = true;
          p.vfp[i] = lo;
        } else {
          vfpClosed = true;
          push(lo);
        }
        break;
      }
      case ArgKind::Double: {
        int i = 0;
        while (!vfpClosed && i < kSingleRegs && (used[i] || used[i + 1])) i += 2;
        if (!vfpClosed && i < kSingleRegs) {
          used[i] = used[i + 1] = true;
          p.vfp[i] = lo;
          p.vfp[i + 1] = hi;
        } else {
          vfpClosed = true;
          p.stack += p.stack & 1;
          push(lo), push(hi);
        }
        break;
      }
    }
  }
  return p;
}

template <class R>
R Call(const void* fn, const Placed& p) {
  auto f = reinterpret_cast<Form<R>>(const_cast<void*>(fn));
  float s[kSingleRegs];
  for (int i = 0; i < kSingleRegs; ++i) s[i] = std::bit_cast<float>(p.vfp[i]);
  const u32* st = p.st;
  const u32* c = p.core;
  return f(c[0], c[1], c[2], c[3], s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15],
           st[0], st[1], st[2], st[3], st[4], st[5], st[6], st[7], st[8], st[9], st[10], st[11], st[12], st[13], st[14], st[15], st[16], st[17], st[18], st[19], st[20], st[21], st[22], st[23], st[24], st[25], st[26], st[27], st[28], st[29], st[30], st[31]);
}

Need NeedAapcsVfp(std::span<const Arg> args) { return {Place(args).stack, kMaxStackWords}; }

uint64_t InvokeAapcsVfp(const void* fn, std::span<const Arg> args, ResultClass result,
                        const CallOptions&, CallEffects*) {
  const Placed p = Place(args);
  switch (result) {
    case ResultClass::Double: return std::bit_cast<uint64_t>(Call<double>(fn, p));
    case ResultClass::Single: return std::bit_cast<uint32_t>(Call<float>(fn, p));
    default: return Call<uint64_t>(fn, p);
  }
}

constexpr Backend kRow{Abi::AapcsVfp, NeedAapcsVfp, InvokeAapcsVfp};

}  // namespace

const Backend* const kAapcsVfp = &kRow;

}  // namespace testhost::backend
#else
#include "invoke/invoke_backends.h"
namespace testhost::backend {
const Backend* const kAapcsVfp = nullptr;
}  // namespace testhost::backend
#endif
