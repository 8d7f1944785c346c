// Calls a function address with the C form that a declaration implies, in the
// target's own convention, without a foreign-function library: System V and
// Microsoft x64 on x86-64 (either one from either build), cdecl on 32-bit
// x86, AAPCS with VFP registers on ARM, AAPCS64 on arm64.
//
// Each argument is typed: a host word (pointers, Integer, Boolean, UInt32,
// Color: pointer-sized, the callee reads the part its type covers), a 32- or
// 64-bit integer, a Single or a Double. The caller cleans the stack in every
// convention, so a callee may ignore arguments it does not declare.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sdk/targets.h"

namespace testhost {

inline constexpr Abi kNativeAbi = kThisTarget.abi;

bool Available(Abi abi);               // callable from this build: x86-64 has both of its own
inline constexpr int kPointerBytes = sizeof(void*);

enum class ArgKind { Word, Int32, Int64, Single, Double };
// Integer: the whole 64-bit integer location; Word: the host word alone (a
// pointer, Integer, Boolean, UInt32 or Color result as the host reads it).
enum class ResultClass { None, Integer, Word, Double, Single };

struct Arg {
  ArgKind kind;
  uint64_t bits;  // the value; Single: the float's bits in the low 32
  bool floating() const { return kind == ArgKind::Single || kind == ArgKind::Double; }
};

Arg IntArg(uint64_t value);  // a host word: the low 32 bits on 32-bit targets
inline Arg PtrArg(const void* p) { return IntArg(reinterpret_cast<uintptr_t>(p)); }
Arg Int32Arg(uint32_t value);
Arg Int64Arg(uint64_t value);
Arg DoubleArg(double value);
Arg SingleArg(float value);  // the float's bits in the low 32 bits, zeros above
// Boolean true with garbage above its byte in the host word, so that a
// callee that reads more than its one byte is caught. 32-bit ARM is the
// exception: AAPCS has the caller extend a Boolean to the whole word, and
// callees rely on it.
inline constexpr bool kCallerExtendsBoolean = kThisTarget.abi == Abi::AapcsVfp;
inline constexpr uint64_t kGarbageTrue = kCallerExtendsBoolean ? 1
                                         : sizeof(void*) == 8 ? 0xDEADBEEF00000001ull
                                                              : 0xDEADBE01u;
inline constexpr uint64_t kGarbageFalse = kCallerExtendsBoolean ? 0
                                          : sizeof(void*) == 8 ? 0xDEADBEEF00000000ull
                                                               : 0xDEADBE00u;

// Stack words beyond the registers that the invoker can fill: 8-byte slots
// on 64-bit targets, 4-byte words on 32-bit ones.
inline constexpr int kMaxStackArgs = 12;
inline constexpr int kMaxStackWords = 32;

// True when `args` fits the invoker's registers and stack in `abi`.
bool Fits(Abi abi, std::span<const Arg> args, std::string* why = nullptr);

// How a call is made, where the target lets it vary.
struct CallOptions {
  // Bytes by which the stack at the call is short of 16-byte alignment
  // (0, 4, 8 or 12); 32-bit x86 only, where a Windows host guarantees 4.
  unsigned stackMisalign = 0;
};
// How plugin-host calls a module: on 32-bit Windows with the stack 4-byte
// aligned only, as a host there may.
inline constexpr CallOptions kHostCall{kThisTarget.hostStackMisalign};

// What the last call on this thread left behind that the result does not
// show. On 32-bit x86: the x87 register stack after the result (if any) was
// popped, which must be empty, and whether the call underflowed or
// overflowed it (a Double or Single result that the callee never pushed).
// The invoker then empties the x87 stack, so one faulty callee does not
// spoil the calls after it.
struct CallEffects {
  int x87Depth = 0;
  bool x87Fault = false;
};
CallEffects LastCallEffects();
// What is wrong with the last call's effects, or empty.
std::string EffectsProblem(const CallEffects& fx);

// Calls `fn` and returns the result location: all 64 bits of rax, EAX:EDX,
// r0:r1 or x0 for Integer; rax, EAX, r0 or x0 for Word; the double's bits for Double; the float's bits in
// the low 32 for Single; 0 for None. `args` must fit (see Fits).
uint64_t Invoke(Abi abi, const void* fn, std::span<const Arg> args, ResultClass result,
                const CallOptions& options = {});
inline uint64_t Invoke(const void* fn, std::span<const Arg> args, ResultClass result,
                       const CallOptions& options = {}) {
  return Invoke(kNativeAbi, fn, args, result, options);
}

float SingleFromBits(uint64_t bits);  // the low 32 bits
double DoubleFromBits(uint64_t bits);

}  // namespace testhost
