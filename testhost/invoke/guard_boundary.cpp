#include "invoke/guard_boundary.h"

#ifdef _WIN32

#include <windows.h>

extern "C" EXCEPTION_DISPOSITION testhost_AtBoundary(EXCEPTION_RECORD*, void*, CONTEXT*, void*);

#if defined(__x86_64__) || defined(__aarch64__)

// A function of its own, with unwind data that names testhost_AtBoundary as
// its exception handler: fn(arg) is called from it, so that the system's
// search for a handler reaches it just after the module's frames. (The nop
// after the call keeps the return address out of the epilogue.)
extern "C" void testhost_CallAtBoundary(void (*fn)(void*), void* arg);

#if defined(__x86_64__)
asm(R"(
  .text
  .p2align 4
  .globl testhost_CallAtBoundary
  .def testhost_CallAtBoundary; .scl 2; .type 32; .endef
  .seh_proc testhost_CallAtBoundary
testhost_CallAtBoundary:
  subq $40, %rsp
  .seh_stackalloc 40
  .seh_endprologue
  movq %rcx, %rax
  movq %rdx, %rcx
  callq *%rax
  nop
  addq $40, %rsp
  retq
  .seh_handler testhost_AtBoundary, @except
  .seh_endproc
)");
#else
asm(R"(
  .text
  .p2align 2
  .globl testhost_CallAtBoundary
  .def testhost_CallAtBoundary; .scl 2; .type 32; .endef
  .seh_proc testhost_CallAtBoundary
testhost_CallAtBoundary:
  stp x29, x30, [sp, #-16]!
  .seh_save_fplr_x 16
  .seh_endprologue
  mov x16, x0
  mov x0, x1
  blr x16
  nop
  .seh_startepilogue
  ldp x29, x30, [sp], #16
  .seh_save_fplr_x 16
  .seh_endepilogue
  ret
  .seh_handler testhost_AtBoundary, @except
  .seh_endproc
)");
#endif

namespace testhost {

void CallAtBoundary(void (*fn)(void*), void* arg) { testhost_CallAtBoundary(fn, arg); }

void AfterJumpFromBoundary() {}

}  // namespace testhost

#elif defined(__i386__)

namespace testhost {
namespace {

// A record of the thread's chain of frame handlers (FS:[0]), on the stack
// of the frame it guards, as the system requires.
struct Registration {
  Registration* previous;
  void* handler;
};

Registration* Chain() {
  Registration* r;
  asm volatile("movl %%fs:0, %0" : "=r"(r));
  return r;
}

void SetChain(Registration* r) { asm volatile("movl %0, %%fs:0" : : "r"(r) : "memory"); }

Registration* g_outside = nullptr;  // the chain before the boundary

}  // namespace

void CallAtBoundary(void (*fn)(void*), void* arg) {
  Registration record{Chain(), reinterpret_cast<void*>(&testhost_AtBoundary)};
  g_outside = record.previous;
  SetChain(&record);
  struct Unlink {  // also when a C++ exception of plugin-host's own passes
    Registration* previous;
    ~Unlink() { SetChain(previous); }
  } unlink{record.previous};
  fn(arg);
}

void AfterJumpFromBoundary() { SetChain(g_outside); }

}  // namespace testhost

#else
#error "no guard boundary for this architecture"
#endif

#endif  // _WIN32
