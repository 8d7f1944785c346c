/*
 * Raises a fault inside an assembly function and recovers from it in that function's own frame
 * handler. fixture_Probe loads through its pointer or runs an undefined instruction; the system
 * passes the fault to fixture_OnProbe, which edits the saved registers so that execution continues
 * at fixture_ProbeResume. That label sits in the probe's own body, so the faulting and the
 * completed path leave through the same exit code.
 */
#include "handled_probe.h"

#ifdef _WIN32

#include <windows.h>

// The frame handler of fixture_Probe: only the two faults it makes, only
// while searching for a handler (not while unwinding).
extern "C" void fixture_ProbeResume();
extern "C" EXCEPTION_DISPOSITION fixture_OnProbe(EXCEPTION_RECORD* rec, void*, CONTEXT* context,
                                                void*) {
  if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  if (rec->ExceptionCode != EXCEPTION_ACCESS_VIOLATION &&
      rec->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION)
    return ExceptionContinueSearch;
  // The stack pointer in the context stays as it was: the probe's frame is still in place at the
  // label, whose code releases it.
  const auto resume = reinterpret_cast<uintptr_t>(&fixture_ProbeResume);
#if defined(__x86_64__)
  context->Rip = resume;
  context->Rax = 1;
#elif defined(__i386__)
  context->Eip = resume;
  context->Eax = 1;
#elif defined(__aarch64__)
  context->Pc = resume;
  context->X0 = 1;
#endif
  // The system reloads the edited context; with the old instruction pointer the same instruction
  // would fault again.
  return ExceptionContinueExecution;
}

#if defined(__x86_64__)
// Entry leaves the stack 8 bytes off a 16-byte boundary, so 40 realigns it (8 + 40 = 48).
asm(R"(
  .text
  .globl fixture_Probe
  .def fixture_Probe; .scl 2; .type 32; .endef
  .seh_proc fixture_Probe
fixture_Probe:
  subq $40, %rsp
  .seh_stackalloc 40
  .seh_endprologue
  xorl %eax, %eax
  cmpl $1, %ecx
  je 1f
  movq (%rdx), %rax
  jmp fixture_ProbeResume
1:
  ud2
  .globl fixture_ProbeResume
fixture_ProbeResume:
  nop
  addq $40, %rsp
  retq
  .seh_handler fixture_OnProbe, @except
  .seh_endproc
)");
#elif defined(__i386__)
// The frame handler is a record on the thread's chain (FS:[0]), pushed on
// entry and taken off on the way out.
asm(R"(
  .text
  .globl _fixture_Probe
_fixture_Probe:
  pushl %ebp
  movl %esp, %ebp
  pushl $_fixture_OnProbe
  pushl %fs:0
  movl %esp, %fs:0
  xorl %eax, %eax
  cmpl $1, 8(%ebp)
  je 1f
  movl 12(%ebp), %ecx
  movl (%ecx), %eax
  jmp _fixture_ProbeResume
1:
  ud2
  .globl _fixture_ProbeResume
_fixture_ProbeResume:
  movl (%esp), %ecx
  movl %ecx, %fs:0
  addl $8, %esp
  popl %ebp
  ret
)");
#elif defined(__aarch64__)
// x0 is both first argument and result, so kind moves to w3 before x0 is cleared.
asm(R"(
  .text
  .p2align 2
  .globl fixture_Probe
  .def fixture_Probe; .scl 2; .type 32; .endef
  .seh_proc fixture_Probe
fixture_Probe:
  stp x29, x30, [sp, #-16]!
  .seh_save_fplr_x 16
  .seh_endprologue
  mov w3, w0
  mov x0, #0
  cmp w3, #1
  b.eq 1f
  ldr x0, [x1]
  b fixture_ProbeResume
1:
  udf #0
  .globl fixture_ProbeResume
fixture_ProbeResume:
  nop
  .seh_startepilogue
  ldp x29, x30, [sp], #16
  .seh_save_fplr_x 16
  .seh_endepilogue
  ret
  .seh_handler fixture_OnProbe, @except
  .seh_endproc
)");
#endif

#endif  // _WIN32
