// 32-bit x86, cdecl (Windows and Linux alike): every argument goes to the
// stack in order as 4-byte words (a 64-bit integer or a Double as two, low
// word first; a Single as its own bits), and the caller removes them. An
// integer result comes back in EAX:EDX, a Double or Single on the x87 stack,
// from which the caller pops it. The call itself is a few lines of assembly,
// so that the stack can be aligned, or misaligned, exactly as a host would.
#if defined(__i386__)
#include <cstring>

#include "invoke/invoke_backends.h"

#define CP_STR2(x) #x
#define CP_STR(x) CP_STR2(x)
#define CP_SYM(name) CP_STR(__USER_LABEL_PREFIX__) #name

// uint64_t cp_call_cdecl32(fn, words, count, misalign, pop, popped)
// pop: 0 nothing, 1 a Double, 2 a Single from the x87 stack into *popped.
extern "C" uint64_t cp_call_cdecl32(const void* fn, const uint32_t* words, uint32_t count,
                                    uint32_t misalign, uint32_t pop, void* popped);
asm(".text\n"
    ".globl " CP_SYM(cp_call_cdecl32) "\n"
    CP_SYM(cp_call_cdecl32) ":\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebx\n"
    "  movl 16(%ebp), %ecx\n"        // count
    "  leal 16(,%ecx,4), %eax\n"
    "  subl %eax, %esp\n"
    "  andl $-16, %esp\n"
    "  addl 20(%ebp), %esp\n"         // esp = 16k + misalign at the call
    "  movl 12(%ebp), %esi\n"
    "  movl %esp, %edi\n"
    "  cld\n"
    "  rep movsl\n"
    "  call *8(%ebp)\n"
    "  movl 24(%ebp), %ecx\n"
    "  movl 28(%ebp), %ebx\n"
    "  cmpl $1, %ecx\n"
    "  jne 1f\n"
    "  fstpl (%ebx)\n"
    "  jmp 2f\n"
    "1:\n"
    "  cmpl $2, %ecx\n"
    "  jne 2f\n"
    "  fstps (%ebx)\n"
    "2:\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %ebx\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");

namespace testhost::backend {
namespace {

int WordsOf(const Arg& a) { return a.kind == ArgKind::Int64 || a.kind == ArgKind::Double ? 2 : 1; }

struct X87Env {
  uint16_t control, unused1, status, unused2, tags, unused3;
  uint32_t rest[4];
};

Need NeedCdecl32(std::span<const Arg> args) {
  int n = 0;
  for (const Arg& a : args) n += WordsOf(a);
  return {n, kMaxStackWords};
}

uint64_t InvokeCdecl32(const void* fn, std::span<const Arg> args, ResultClass result,
                       const CallOptions& options, CallEffects* effects) {
  uint32_t words[kMaxStackWords] = {};
  uint32_t n = 0;
  for (const Arg& a : args) {
    words[n++] = static_cast<uint32_t>(a.bits);
    if (WordsOf(a) == 2) words[n++] = static_cast<uint32_t>(a.bits >> 32);
  }
  const uint32_t pop = result == ResultClass::Double ? 1 : result == ResultClass::Single ? 2 : 0;
  alignas(8) unsigned char popped[8] = {};
  asm volatile("fnclex");
  uint64_t r = cp_call_cdecl32(fn, words, n, options.stackMisalign & 12u, pop, popped);
  X87Env env;
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  int depth = 0;
  for (int i = 0; i < 8; ++i) depth += ((env.tags >> (2 * i)) & 3) != 3;
  effects->x87Depth = depth;
  effects->x87Fault = (env.status & 0x41) == 0x41;  // stack fault with invalid operation
  // What the callee left behind is dropped, so that the caller's own
  // arithmetic goes on with an empty x87 stack and no pending fault.
  for (int i = 0; i < depth; ++i) asm volatile("fstp %st(0)");
  asm volatile("fnclex");
  if (pop == 1) std::memcpy(&r, popped, 8);
  if (pop == 2) {
    uint32_t f;
    std::memcpy(&f, popped, 4);
    r = f;
  }
  return r;
}

constexpr Backend kRow{Abi::Cdecl32, NeedCdecl32, InvokeCdecl32};

}  // namespace

const Backend* const kCdecl32 = &kRow;

}  // namespace testhost::backend
#else
#include "invoke/invoke_backends.h"
namespace testhost::backend {
const Backend* const kCdecl32 = nullptr;
}  // namespace testhost::backend
#endif
