// The invoker's back ends, one per calling convention. Each file compiles its
// convention where this machine can call it, and leaves its row nil elsewhere;
// invoke.cpp dispatches through the rows.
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

struct Backend {
  Abi abi;
  Need (*need)(std::span<const Arg> args);
  // `effects` is written by back ends whose calls can leave some behind.
  uint64_t (*invoke)(const void* fn, std::span<const Arg> args, ResultClass result,
                     const CallOptions& options, CallEffects* effects);
};

extern const Backend* const kSysv;
extern const Backend* const kMicrosoft;
extern const Backend* const kCdecl32;
extern const Backend* const kAapcsVfp;
extern const Backend* const kAapcs64;

}  // namespace testhost::backend
