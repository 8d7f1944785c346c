/*
 * Calls a function at run time through fixed, oversized C signatures. Invoke asks Fits whether the
 * arguments can be placed, then takes the System V or the Microsoft path, which sorts the 64-bit
 * patterns into zeroed register and stack arrays and picks the form that returns in the wanted
 * register. The counting in Fits has to match the placing in both paths, since their loops check
 * no bound on the stack array.
 */
#include "invoke.h"

#include <array>
#include <bit>
#include <type_traits>
#include <utility>

namespace testhost {
namespace {

using u64 = uint64_t;
constexpr int kSysvIntRegs = 6;
constexpr int kSysvFloatRegs = 8;
constexpr int kMsRegs = 4;

// Reinterprets and never converts, so that a Single's bits in the low half of the pattern reach
// the XMM register unchanged.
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

// Passes all 26 arguments whatever the callee declares: it reads only its own, and the caller
// clears the stack, so surplus zeros do no harm. The twelve stack slots are spelled out here and
// in SysvFn; both must change together with kMaxStackArgs.
template <class R>
u64 CallSysv(const void* fn, const u64* in, const u64* fl, const u64* st) {
  auto f = reinterpret_cast<SysvFn<R>>(const_cast<void*>(fn));
  auto d = [&](int i) { return As<double>(fl[i]); };
  return Bits(f(in[0], in[1], in[2], in[3], in[4], in[5], d(0), d(1), d(2), d(3), d(4), d(5),
                d(6), d(7), st[0], st[1], st[2], st[3], st[4], st[5], st[6], st[7], st[8],
                st[9], st[10], st[11]));
}

u64 InvokeSysv(const void* fn, std::span<const Arg> args, ResultClass result) {
  u64 in[kSysvIntRegs] = {}, fl[kSysvFloatRegs] = {}, st[kMaxStackArgs] = {};
  int ni = 0, nf = 0, ns = 0;
  // Given seven integers and then a double, the seventh integer lands in st[0] and the double
  // still in fl[0], since the register counts advance separately.
  for (const Arg& a : args) {
    if (a.cls == ArgClass::Integer && ni < kSysvIntRegs) in[ni++] = a.bits;
    else if (a.cls == ArgClass::Floating && nf < kSysvFloatRegs) fl[nf++] = a.bits;
    else st[ns++] = a.bits;
  }
  if (result == ResultClass::Floating) return CallSysv<double>(fn, in, fl, st);
  u64 r = CallSysv<u64>(fn, in, fl, st);
  return result == ResultClass::None ? 0 : r;
}

// Microsoft x64: argument k takes rcx/rdx/r8/r9 or xmm0..3 by its position, so
// the class of each of the first four picks one of 16 forms; arguments 4 and
// up go to the stack as 8-byte patterns whatever their class.
template <class A0, class A1, class A2, class A3, class R>
using MsFn = R(__attribute__((ms_abi)) *)(A0, A1, A2, A3, u64, u64, u64, u64, u64, u64, u64, u64,
                                          u64, u64, u64, u64);

// Bit K set makes position K floating: mask 5 gives double, u64, double, u64.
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

// Entry i is the form for mask i, because the sequence runs upward from 0; InvokeMs indexes by
// mask on that basis.
template <class R, int... Masks>
constexpr std::array<MsCaller, sizeof...(Masks)> MsTable(std::integer_sequence<int, Masks...>) {
  return {&CallMs<R, Masks>...};
}

u64 InvokeMs(const void* fn, std::span<const Arg> args, ResultClass result) {
  static constexpr auto kIntResult = MsTable<u64>(std::make_integer_sequence<int, 16>());
  static constexpr auto kFloatResult = MsTable<double>(std::make_integer_sequence<int, 16>());
  u64 r[kMsRegs] = {}, st[kMaxStackArgs] = {};
  int mask = 0;
  // An integer followed by a double gives mask 2, with both patterns in r at their own positions;
  // a fifth argument goes to st[0] and leaves the mask alone.
  for (size_t k = 0; k < args.size(); ++k) {
    if (k < kMsRegs) {
      r[k] = args[k].bits;
      if (args[k].cls == ArgClass::Floating) mask |= 1 << k;
    } else {
      st[k - kMsRegs] = args[k].bits;
    }
  }
  if (result == ResultClass::Floating) return kFloatResult[mask](fn, r, st);
  u64 v = kIntResult[mask](fn, r, st);
  return result == ResultClass::None ? 0 : v;
}

}  // namespace

Arg IntArg(uint64_t value) { return {ArgClass::Integer, value}; }
Arg DoubleArg(double value) { return {ArgClass::Floating, std::bit_cast<u64>(value)}; }
Arg SingleArg(float value) {
  return {ArgClass::Floating, std::bit_cast<uint32_t>(value)};
}

// The cast drops the upper half, which a callee returning a float need not have cleared.
float SingleFromBits(uint64_t bits) { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }
double DoubleFromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Counts the stack slots without placing anything. Thirteen stack arguments are one too many;
// `why` is written only on that failure and may be null.
bool Fits(Abi abi, std::span<const Arg> args, std::string* why) {
  int ni = 0, nf = 0, ns = 0;
  for (size_t k = 0; k < args.size(); ++k) {
    if (abi == Abi::Microsoft) {
      if (k >= kMsRegs) ++ns;
    } else if (args[k].cls == ArgClass::Integer) {
      if (++ni > kSysvIntRegs) ++ns;
    } else if (++nf > kSysvFloatRegs) {
      ++ns;
    }
  }
  if (ns <= kMaxStackArgs) return true;
  if (why) *why = std::to_string(args.size()) + " arguments need " + std::to_string(ns) +
                  " stack slots; the invoker has " + std::to_string(kMaxStackArgs);
  return false;
}

// Arguments that do not fit give 0 without a call, which looks the same as a real zero result;
// callers that must tell them apart ask Fits first.
uint64_t Invoke(Abi abi, const void* fn, std::span<const Arg> args, ResultClass result) {
  if (!Fits(abi, args)) return 0;
  return abi == Abi::Microsoft ? InvokeMs(fn, args, result) : InvokeSysv(fn, args, result);
}

}  // namespace testhost
