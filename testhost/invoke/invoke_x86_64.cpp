// x86-64: System V and Microsoft x64, each from either build through the
// compiler's sysv_abi/ms_abi attributes. Every argument is one of two
// classes, integer or floating (a Single as a float in the low 32 bits of its
// XMM register), handed over as a 64-bit pattern.
#if defined(__x86_64__)
#include <array>
#include <bit>
#include <type_traits>
#include <utility>

#include "invoke/invoke_backends.h"

namespace testhost::backend {
namespace {

using u64 = uint64_t;
constexpr int kSysvIntRegs = 6;
constexpr int kSysvFloatRegs = 8;
constexpr int kMsRegs = 4;

template <class T>
T As(u64 bits) {
  if constexpr (std::is_same_v<T, double>) return std::bit_cast<double>(bits);
  else return bits;
}

template <class R>
u64 Bits(R r) {
  if constexpr (std::is_same_v<R, double>) return std::bit_cast<u64>(r);
  else return r;
}

// System V: integer and floating arguments fill rdi..r9 and xmm0..7
// independently, so one form with six integers and eight doubles covers every
// mix; whatever does not fit goes to the stack in argument order, 8 bytes each.
template <class R>
using SysvFn = R(__attribute__((sysv_abi)) *)(
    u64, u64, u64, u64, u64, u64, double, double, double, double, double, double, double, double,
    u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64);

template <class R>
u64 CallSysv(const void* fn, const u64* in, const u64* fl, const u64* st) {
  auto f = reinterpret_cast<SysvFn<R>>(const_cast<void*>(fn));
  auto d = [&](int i) { return As<double>(fl[i]); };
  return Bits(f(in[0], in[1], in[2], in[3], in[4], in[5], d(0), d(1), d(2), d(3), d(4), d(5),
                d(6), d(7), st[0], st[1], st[2], st[3], st[4], st[5], st[6], st[7], st[8],
                st[9], st[10], st[11]));
}

// Microsoft x64: argument k takes rcx/rdx/r8/r9 or xmm0..3 by its position, so
// the class of each of the first four picks one of 16 forms; arguments 4 and
// up go to the stack as 8-byte patterns whatever their class.
template <class A0, class A1, class A2, class A3, class R>
using MsFn = R(__attribute__((ms_abi)) *)(A0, A1, A2, A3, u64, u64, u64, u64, u64, u64, u64, u64,
                                          u64, u64, u64, u64);

template <int Mask, int K>
using MsArg = std::conditional_t<((Mask >> K) & 1) != 0, double, u64>;

template <class R, int Mask>
u64 CallMs(const void* fn, const u64* r, const u64* st) {
  using A0 = MsArg<Mask, 0>;
  using A1 = MsArg<Mask, 1>;
  using A2 = MsArg<Mask, 2>;
  using A3 = MsArg<Mask, 3>;
  auto f = reinterpret_cast<MsFn<A0, A1, A2, A3, R>>(const_cast<void*>(fn));
  return Bits(f(As<A0>(r[0]), As<A1>(r[1]), As<A2>(r[2]), As<A3>(r[3]), st[0], st[1], st[2],
                st[3], st[4], st[5], st[6], st[7], st[8], st[9], st[10], st[11]));
}

using MsCaller = u64 (*)(const void*, const u64*, const u64*);

template <class R, int... Masks>
constexpr std::array<MsCaller, sizeof...(Masks)> MsTable(std::integer_sequence<int, Masks...>) {
  return {&CallMs<R, Masks>...};
}

Need NeedSysv(std::span<const Arg> args) {
  int ni = 0, nf = 0, ns = 0;
  for (const Arg& a : args) {
    if (a.floating() ? ++nf > kSysvFloatRegs : ++ni > kSysvIntRegs) ++ns;
  }
  return {ns, kMaxStackArgs};
}

Need NeedMs(std::span<const Arg> args) {
  return {args.size() > kMsRegs ? static_cast<int>(args.size()) - kMsRegs : 0, kMaxStackArgs};
}

uint64_t InvokeSysv(const void* fn, std::span<const Arg> args, ResultClass result,
                    const CallOptions&, CallEffects*) {
  u64 in[kSysvIntRegs] = {}, fl[kSysvFloatRegs] = {}, st[kMaxStackArgs] = {};
  int ni = 0, nf = 0, ns = 0;
  for (const Arg& a : args) {
    if (!a.floating() && ni < kSysvIntRegs) in[ni++] = a.bits;
    else if (a.floating() && nf < kSysvFloatRegs) fl[nf++] = a.bits;
    else st[ns++] = a.bits;
  }
  if (result == ResultClass::Double || result == ResultClass::Single)
    return CallSysv<double>(fn, in, fl, st);
  return CallSysv<u64>(fn, in, fl, st);
}

uint64_t InvokeMs(const void* fn, std::span<const Arg> args, ResultClass result,
                  const CallOptions&, CallEffects*) {
  static constexpr auto kIntResult = MsTable<u64>(std::make_integer_sequence<int, 16>());
  static constexpr auto kFloatResult = MsTable<double>(std::make_integer_sequence<int, 16>());
  u64 r[kMsRegs] = {}, st[kMaxStackArgs] = {};
  int mask = 0;
  for (size_t k = 0; k < args.size(); ++k) {
    if (k < kMsRegs) {
      r[k] = args[k].bits;
      if (args[k].floating()) mask |= 1 << k;
    } else {
      st[k - kMsRegs] = args[k].bits;
    }
  }
  if (result == ResultClass::Double || result == ResultClass::Single)
    return kFloatResult[mask](fn, r, st);
  return kIntResult[mask](fn, r, st);
}

constexpr Backend kSysvRow{Abi::SysV, NeedSysv, InvokeSysv};
constexpr Backend kMsRow{Abi::Microsoft, NeedMs, InvokeMs};

}  // namespace

const Backend* const kSysv = &kSysvRow;
const Backend* const kMicrosoft = &kMsRow;

}  // namespace testhost::backend
#else
#include "invoke/invoke_backends.h"
namespace testhost::backend {
const Backend* const kSysv = nullptr;
const Backend* const kMicrosoft = nullptr;
}  // namespace testhost::backend
#endif
