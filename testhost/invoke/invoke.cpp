#include "invoke/invoke.h"

#include <bit>

#include "invoke/invoke_backends.h"

namespace testhost {
namespace {
thread_local CallEffects g_lastEffects;
}  // namespace

const char* AbiName(Abi abi) {
  switch (abi) {
    case Abi::SysV: return "sysv";
    case Abi::Microsoft: return "ms";
    case Abi::Cdecl32: return "cdecl32";
    case Abi::AapcsVfp: return "aapcs-vfp";
    case Abi::Aapcs64: return "aapcs64";
  }
  return "?";
}

bool Available(Abi abi) {
#if defined(__x86_64__)
  return abi == Abi::SysV || abi == Abi::Microsoft;
#else
  return abi == kNativeAbi;
#endif
}

const char* TargetName() {
#if defined(_WIN32) && defined(__x86_64__)
  return "windows-x86-64";
#elif defined(_WIN32) && defined(__i386__)
  return "windows-x86";
#elif defined(_WIN32) && defined(__aarch64__)
  return "windows-arm64";
#elif defined(__x86_64__)
  return "linux-x86-64";
#elif defined(__i386__)
  return "linux-x86";
#elif defined(__arm__)
  return "linux-arm";
#elif defined(__aarch64__)
  return "linux-arm64";
#endif
}

Arg IntArg(uint64_t value) { return {ArgKind::Word, static_cast<uintptr_t>(value)}; }
Arg Int32Arg(uint32_t value) { return {ArgKind::Int32, value}; }
Arg Int64Arg(uint64_t value) { return {ArgKind::Int64, value}; }
Arg DoubleArg(double value) { return {ArgKind::Double, std::bit_cast<uint64_t>(value)}; }
Arg SingleArg(float value) { return {ArgKind::Single, std::bit_cast<uint32_t>(value)}; }

float SingleFromBits(uint64_t bits) { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }
double DoubleFromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

CallEffects LastCallEffects() { return g_lastEffects; }

std::string EffectsProblem(const CallEffects& fx) {
  if (fx.x87Fault) return "popped an x87 value it never pushed, or pushed too many";
  if (fx.x87Depth != 0) return "left " + std::to_string(fx.x87Depth) + " value(s) on the x87 stack";
  return "";
}

bool Fits(Abi abi, std::span<const Arg> args, std::string* why) {
  backend::Need need;
  if (!Available(abi)) {
    if (why) *why = std::string("the ") + AbiName(abi) + " convention is not available here";
    return false;
  }
#if defined(__x86_64__)
  need = abi == Abi::Microsoft ? backend::NeedMs(args) : backend::NeedSysv(args);
#elif defined(__i386__)
  need = backend::NeedCdecl32(args);
#elif defined(__arm__)
  need = backend::NeedAapcsVfp(args);
#elif defined(__aarch64__)
  need = backend::NeedAapcs64(args);
#endif
  if (need.slots <= need.limit) return true;
  if (why) *why = std::to_string(args.size()) + " arguments need " + std::to_string(need.slots) +
                  " stack slots; the invoker has " + std::to_string(need.limit);
  return false;
}

uint64_t Invoke(Abi abi, const void* fn, std::span<const Arg> args, ResultClass result,
                const CallOptions& options) {
  g_lastEffects = {};
  if (!Fits(abi, args)) return 0;
  uint64_t r = 0;
#if defined(__x86_64__)
  (void)options;
  r = abi == Abi::Microsoft ? backend::InvokeMs(fn, args, result)
                            : backend::InvokeSysv(fn, args, result);
#elif defined(__i386__)
  (void)abi;
  r = backend::InvokeCdecl32(fn, args, result, options, &g_lastEffects);
#elif defined(__arm__)
  (void)abi, (void)options;
  r = backend::InvokeAapcsVfp(fn, args, result);
#elif defined(__aarch64__)
  (void)abi, (void)options;
  r = backend::InvokeAapcs64(fn, args, result);
#endif
  if (result == ResultClass::None) return 0;
  if (result == ResultClass::Single) return r & 0xFFFFFFFFu;
  if (result == ResultClass::Word) return static_cast<uintptr_t>(r);
  return r;
}

}  // namespace testhost
