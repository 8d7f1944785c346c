// Calls a function address with the C form that a declaration implies, on
// x86-64 for both calling conventions (System V natively, Microsoft x64 in the
// Windows build), without a foreign-function library.
//
// Every argument is one of two classes: integer (pointers, Integer, UInt32,
// Color, Boolean) or floating (Double, and Single as a float in the low 32
// bits of the register). Each is handed over as a 64-bit pattern; the callee
// reads the part that its type covers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace testhost {

enum class Abi { SysV, Microsoft };
#ifdef _WIN32
inline constexpr Abi kNativeAbi = Abi::Microsoft;
#else
inline constexpr Abi kNativeAbi = Abi::SysV;
#endif

enum class ArgClass { Integer, Floating };
enum class ResultClass { None, Integer, Floating };

struct Arg {
  ArgClass cls;
  uint64_t bits;  // integer: the register value; floating: the bits of the XMM register
};

Arg IntArg(uint64_t value);
Arg DoubleArg(double value);
Arg SingleArg(float value);  // the float's bits in the low 32 bits, zeros above
// Boolean true with garbage in the upper bits, so that a callee that reads
// more than its one byte is caught.
inline constexpr uint64_t kGarbageTrue = 0xDEADBEEF00000001ull;
inline constexpr uint64_t kGarbageFalse = 0xDEADBEEF00000000ull;

// Arguments beyond the registers go to the stack, 8 bytes each.
inline constexpr int kMaxStackArgs = 12;

// True when `args` fits the invoker: System V takes 6 integer and 8 floating
// arguments in registers, Microsoft x64 four of either class; at most
// kMaxStackArgs more go to the stack.
bool Fits(Abi abi, std::span<const Arg> args, std::string* why = nullptr);

// Calls `fn` and returns the result register: rax for Integer (all 64 bits),
// the low 64 bits of xmm0 for Floating (a Single is the low 32 of them),
// 0 for None. `args` must fit (see Fits). Both conventions are available in
// either build (the compiler's ms_abi/sysv_abi attributes), so each can be
// tested natively; the host calls modules with kNativeAbi.
uint64_t Invoke(Abi abi, const void* fn, std::span<const Arg> args, ResultClass result);
inline uint64_t Invoke(const void* fn, std::span<const Arg> args, ResultClass result) {
  return Invoke(kNativeAbi, fn, args, result);
}

float SingleFromBits(uint64_t bits);  // the low 32 bits
double DoubleFromBits(uint64_t bits);

}  // namespace testhost
