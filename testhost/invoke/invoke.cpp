/*
 * Turns a calling convention and a list of typed arguments into a real call. Each request looks up
 * the back end for its Abi, has it count the stack slots needed, and only then lets it place the
 * arguments and call. What the call left behind goes into a per-thread record, which the next
 * Invoke on that thread overwrites, so read it before calling again.
 */
#include "invoke/invoke.h"

#include <bit>

#include "invoke/invoke_backends.h"

namespace testhost {
namespace {
thread_local CallEffects g_lastEffects;

// Every convention, by Abi; nil where this build cannot call it.
const backend::Backend* BackendOf(Abi abi) {
  const backend::Backend* const rows[] = {backend::kSysv, backend::kMicrosoft, backend::kCdecl32,
                                          backend::kAapcsVfp, backend::kAapcs64};
  for (const backend::Backend* b : rows)
    if (b && b->abi == abi) return b;
  return nullptr;
}

}  // namespace

bool Available(Abi abi) { return BackendOf(abi) != nullptr; }

// On a 32-bit target the cast drops the high half: 0x100000002 becomes 2.
Arg IntArg(uint64_t value) { return {ArgKind::Word, static_cast<uintptr_t>(value)}; }
Arg Int32Arg(uint32_t value) { return {ArgKind::Int32, value}; }
Arg Int64Arg(uint64_t value) { return {ArgKind::Int64, value}; }
Arg DoubleArg(double value) { return {ArgKind::Double, std::bit_cast<uint64_t>(value)}; }
Arg SingleArg(float value) { return {ArgKind::Single, std::bit_cast<uint32_t>(value)}; }

float SingleFromBits(uint64_t bits) { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }
double DoubleFromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

CallEffects LastCallEffects() { return g_lastEffects; }

std::string EffectsProblem(const CallEffects& fx) {
  // Tested before the depth, since a callee that popped too much can still leave a depth of 0.
  if (fx.x87Fault) return "popped an x87 value it never pushed, or pushed too many";
  if (fx.x87Depth != 0) return "left " + std::to_string(fx.x87Depth) + " value(s) on the x87 stack";
  return "";
}

bool Fits(Abi abi, std::span<const Arg> args, std::string* why) {
  const backend::Backend* b = BackendOf(abi);
  if (!b) {
    if (why) *why = std::string("the ") + AbiName(abi) + " convention is not available here";
    return false;
  }
  const backend::Need need = b->need(args);
  // On arm64, 21 word arguments fill 8 registers and need 13 slots; the limit is 12, so they are
  // refused.
  if (need.slots <= need.limit) return true;
  if (why) *why = std::to_string(args.size()) + " arguments need " + std::to_string(need.slots) +
                  " stack slots; the invoker has " + std::to_string(need.limit);
  return false;
}

uint64_t Invoke(Abi abi, const void* fn, std::span<const Arg> args, ResultClass result,
                const CallOptions& options) {
  // Cleared first, so a refused call does not show the previous call's effects.
  g_lastEffects = {};
  // Back ends such as cdecl fill fixed arrays without checking bounds, so this must come before
  // the call. The 0 returned here looks like a genuine zero result.
  if (!Fits(abi, args)) return 0;
  const uint64_t r = BackendOf(abi)->invoke(fn, args, result, options, &g_lastEffects);
  if (result == ResultClass::None) return 0;
  if (result == ResultClass::Single) return r & 0xFFFFFFFFu;
  // On 32-bit x86 this discards EDX, which a callee returning one word need not set.
  if (result == ResultClass::Word) return static_cast<uintptr_t>(r);
  return r;
}

}  // namespace testhost
