// The invoker's back ends, one per calling convention; each is compiled on
// the targets that have it (invoke.cpp dispatches).
#pragma once

#include <span>
#include <string>

#include "invoke/invoke.h"

namespace testhost::backend {

// Stack slots (8-byte slots or 4-byte words, as the convention counts) that
// `args` needs beyond the registers, and the most the back end can fill.
struct Need {
  int slots = 0;
  int limit = 0;
};

#if defined(__x86_64__)
Need NeedSysv(std::span<const Arg> args);
Need NeedMs(std::span<const Arg> args);
uint64_t InvokeSysv(const void* fn, std::span<const Arg> args, ResultClass result);
uint64_t InvokeMs(const void* fn, std::span<const Arg> args, ResultClass result);
#elif defined(__i386__)
Need NeedCdecl32(std::span<const Arg> args);
uint64_t InvokeCdecl32(const void* fn, std::span<const Arg> args, ResultClass result,
                       const CallOptions& options, CallEffects* effects);
#elif defined(__arm__)
Need NeedAapcsVfp(std::span<const Arg> args);
uint64_t InvokeAapcsVfp(const void* fn, std::span<const Arg> args, ResultClass result);
#elif defined(__aarch64__)
Need NeedAapcs64(std::span<const Arg> args);
uint64_t InvokeAapcs64(const void* fn, std::span<const Arg> args, ResultClass result);
#endif

}  // namespace testhost::backend
