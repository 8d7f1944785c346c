#include "invoke/guard.h"

#include "invoke/guard_boundary.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#ifdef _WIN32
#include <setjmp.h>
#include <windows.h>
#else
#include <setjmp.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace testhost {
namespace {

// What the handler saw; plain words, as a handler may not allocate.
struct Seen {
  long code = 0;
  uintptr_t address = 0;
  bool hasAddress = false;
  uintptr_t instruction = 0;
};
Seen g_seen;
volatile sig_atomic_t g_active = 0;
// The handler's own stack: a fault may come from a stack overflow.
alignas(64) char g_stack[64 * 1024];

struct Name {
  long code;
  const char* name;
  const char* description;
};

#ifndef _WIN32

constexpr Name kNames[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGBUS, "SIGBUS", "bus error (e.g. a file mapped past its end)"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGFPE, "SIGFPE", "arithmetic fault (e.g. integer division by zero)"},
    // A trap instruction (__builtin_trap on arm64, a breakpoint) left in the module.
    {SIGTRAP, "SIGTRAP", "trap instruction"},
    {SIGABRT, "SIGABRT", "the module aborted"},
};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
struct sigaction g_previous[std::size(kSignals)];
stack_t g_previousStack;  // a sanitizer's, for one
sigjmp_buf g_jump;

uintptr_t InstructionOf(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#elif defined(__arm__)
  return static_cast<uintptr_t>(uc->uc_mcontext.arm_pc);
#else
  (void)uc;
  return 0;
#endif
}

// Only async-signal-safe calls, each bound when plugin-host was loaded
// (it is linked with -z now): a fault inside the dynamic loader must not
// enter the loader again through a lazily bound call.
void OnSignal(int sig, siginfo_t* info, void* context) {
  if (!g_active) {  // not ours: die of it as without the guard
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    return;
  }
  g_active = 0;
  g_seen.code = sig;
  // A signal that a process sent (raise, kill: si_code <= 0) has no fault
  // address; si_addr then holds the sender's id.
  g_seen.hasAddress = (sig == SIGSEGV || sig == SIGBUS) && info->si_code > 0;
  g_seen.address = g_seen.hasAddress ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  g_seen.instruction = InstructionOf(context);
  siglongjmp(g_jump, 1);
}

void Install() {
  stack_t ss{};
  ss.ss_sp = g_stack;
  ss.ss_size = sizeof g_stack;
  sigaltstack(&ss, &g_previousStack);
  struct sigaction sa {};
  sa.sa_sigaction = OnSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
}

void Uninstall() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  sigaltstack(&g_previousStack, nullptr);
}

#define GUARD_SETJMP() sigsetjmp(g_jump, 1)

#else  // _WIN32

constexpr Name kNames[] = {
    {static_cast<long>(EXCEPTION_ACCESS_VIOLATION), "EXCEPTION_ACCESS_VIOLATION",
     "invalid memory access"},
    {static_cast<long>(EXCEPTION_IN_PAGE_ERROR), "EXCEPTION_IN_PAGE_ERROR",
     "a page of a mapped file could not be read"},
    {static_cast<long>(EXCEPTION_ILLEGAL_INSTRUCTION), "EXCEPTION_ILLEGAL_INSTRUCTION",
     "illegal instruction"},
    {static_cast<long>(EXCEPTION_PRIV_INSTRUCTION), "EXCEPTION_PRIV_INSTRUCTION",
     "privileged instruction"},
    {static_cast<long>(EXCEPTION_INT_DIVIDE_BY_ZERO), "EXCEPTION_INT_DIVIDE_BY_ZERO",
     "integer division by zero"},
    {static_cast<long>(EXCEPTION_INT_OVERFLOW), "EXCEPTION_INT_OVERFLOW", "integer overflow"},
    {static_cast<long>(EXCEPTION_STACK_OVERFLOW), "EXCEPTION_STACK_OVERFLOW", "stack overflow"},
    {static_cast<long>(EXCEPTION_DATATYPE_MISALIGNMENT), "EXCEPTION_DATATYPE_MISALIGNMENT",
     "misaligned data access"},
    {static_cast<long>(EXCEPTION_ARRAY_BOUNDS_EXCEEDED), "EXCEPTION_ARRAY_BOUNDS_EXCEEDED",
     "array bounds exceeded"},
    // A breakpoint left in the module; unhandled, it would start the debugger.
    {static_cast<long>(EXCEPTION_BREAKPOINT), "EXCEPTION_BREAKPOINT", "trap instruction"},
    {SIGABRT, "SIGABRT", "the module aborted"},
};

#if defined(__aarch64__)
// clang has no __builtin_setjmp on arm64; the C library's jump, given no
// frame to unwind to, restores the registers alone.
jmp_buf g_jump;
#define GUARD_LONGJMP() longjmp(g_jump, 1)
#define GUARD_SETJMP() _setjmp(g_jump, nullptr)
#else
void* g_jump[5];  // __builtin_setjmp's buffer
#define GUARD_LONGJMP() __builtin_longjmp(g_jump, 1)
#define GUARD_SETJMP() __builtin_setjmp(g_jump)
#endif

// Resumes here, on g_stack, after a fault; the jump does no unwinding
// through the module's frames.
[[noreturn]] void Resume() { GUARD_LONGJMP(); }

bool IsFault(DWORD code) {
  for (const Name& n : kNames)
    if (n.code == static_cast<long>(code) && n.code != SIGABRT) return true;
  return false;
}

Seen SeenOf(const EXCEPTION_RECORD* rec) {
  const DWORD code = rec->ExceptionCode;
  Seen s;
  s.code = static_cast<long>(code);
  s.instruction = reinterpret_cast<uintptr_t>(rec->ExceptionAddress);
  s.hasAddress = (code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR) &&
                 rec->NumberParameters >= 2;
  if (s.hasAddress) s.address = rec->ExceptionInformation[1];
  return s;
}

// Takes a fault of the guarded phase: the context resumes at Resume on
// g_stack. Only hardware faults: other exceptions (a C++ throw) go their way.
bool TakeFault(const EXCEPTION_RECORD* rec, CONTEXT* context) {
  if (!g_active || !IsFault(rec->ExceptionCode)) return false;
  g_active = 0;
  g_seen = SeenOf(rec);
  const uintptr_t top = (reinterpret_cast<uintptr_t>(g_stack + sizeof g_stack) & ~uintptr_t{15});
#if defined(__x86_64__)
  context->Rsp = top - 8;  // as after a call
  context->Rip = reinterpret_cast<DWORD64>(&Resume);
#elif defined(__i386__)
  context->Esp = top - 4;
  context->Eip = reinterpret_cast<DWORD>(&Resume);
#elif defined(__aarch64__)
  // x18 (the thread's environment block) stays as the context holds it.
  context->Sp = top;
  context->Pc = reinterpret_cast<DWORD64>(&Resume);
#else
#error "no resume for this architecture"
#endif
  return true;
}

Catch g_how = Catch::Unhandled;
// The first fault raised in the phase, handled or not.
bool g_anySeen = false;
Seen g_firstSeen;
wchar_t g_firstImage[1024];

// The file of the image holding `code`, into g_firstImage. Only while the
// loader runs: this thread then holds the loader's lock that the query takes.
void RecordImage(const void* code) {
  g_firstImage[0] = 0;
  MEMORY_BASIC_INFORMATION mbi{};
  if (VirtualQuery(code, &mbi, sizeof mbi) != sizeof mbi || mbi.Type != MEM_IMAGE) return;
  const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(mbi.AllocationBase), g_firstImage,
                                     static_cast<DWORD>(std::size(g_firstImage)));
  if (n == 0 || n >= std::size(g_firstImage)) g_firstImage[0] = 0;
}

// First chance, before every frame handler: records, and decides only in a
// phase of Catch::FirstChance.
LONG CALLBACK OnFirstChance(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* rec = e->ExceptionRecord;
  if (!g_active || !IsFault(rec->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  if (!g_anySeen) {
    g_anySeen = true;
    g_firstSeen = SeenOf(rec);
    if (g_how == Catch::Loader) RecordImage(rec->ExceptionAddress);
  }
  if (g_how == Catch::FirstChance && TakeFault(rec, e->ContextRecord))
    return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// The frame handler of the guard's boundary (guard_boundary.cpp): called
// for what the frames below it, the module's, left unhandled.
extern "C" EXCEPTION_DISPOSITION testhost_AtBoundary(EXCEPTION_RECORD* rec, void*,
                                                     CONTEXT* context, void*) {
  if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  return TakeFault(rec, context) ? ExceptionContinueExecution : ExceptionContinueSearch;
}

namespace {

// abort() in the module's runtime raises SIGABRT, then ends the process.
void OnAbort(int) {
  if (!g_active) return;
  g_active = 0;
  g_seen = Seen{SIGABRT};
  GUARD_LONGJMP();
}

PVOID g_handler = nullptr;
void (*g_previousAbort)(int) = nullptr;

void Install() {
  g_anySeen = false;
  g_firstImage[0] = 0;
  g_handler = AddVectoredExceptionHandler(1, OnFirstChance);
  g_previousAbort = std::signal(SIGABRT, OnAbort);
}

void Uninstall() {
  std::signal(SIGABRT, g_previousAbort);
  RemoveVectoredExceptionHandler(g_handler);
}

#endif

constexpr uintptr_t kNearNil = 0x10000;

CaughtFault Describe(const Seen& s) {
  CaughtFault f;
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(s.code));
  f.name = buf;
  f.description = "unknown fault";
  for (const Name& n : kNames)
    if (n.code == s.code) {
      f.name = n.name;
      f.description = n.description;
    }
  // Only an address near nil is the same from run to run.
  if (s.hasAddress && s.address < kNearNil) f.address = s.address;
  f.instruction = s.instruction;
  return f;
}

}  // namespace

#ifdef _WIN32
namespace {
void CallFunction(void* fn) { (*static_cast<const std::function<void()>*>(fn))(); }
}  // namespace
#endif

std::optional<CaughtFault> RunGuarded(const std::function<void()>& fn, Catch how) {
  std::optional<CaughtFault> out;
#ifdef _WIN32
  g_how = how;
#else
  (void)how;
#endif
  Install();
  if (GUARD_SETJMP() == 0) {
    g_active = 1;
#ifdef _WIN32
    CallAtBoundary(&CallFunction, const_cast<std::function<void()>*>(&fn));
#else
    fn();
#endif
    g_active = 0;
  } else {
#ifdef _WIN32
    AfterJumpFromBoundary();
#endif
    out = Describe(g_seen);
  }
  EndIfForked();
  Uninstall();
  return out;
}

std::optional<SeenFault> FirstSeen() {
#ifdef _WIN32
  if (!g_anySeen) return std::nullopt;
  SeenFault s{Describe(g_firstSeen), {}};
  char image[4 * std::size(g_firstImage)];
  const int n = WideCharToMultiByte(CP_UTF8, 0, g_firstImage, -1, image, sizeof image, nullptr,
                                    nullptr);
  if (n > 0) s.image = image;
  return s;
#else
  return std::nullopt;
#endif
}

namespace {
long g_runProcess = 0;  // 0: no run marked, every process is its own

long ThisProcess() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}
}  // namespace

void MarkRunProcess() { g_runProcess = ThisProcess(); }

void EndIfForked() {
  if (g_runProcess && ThisProcess() != g_runProcess) _exit(0);
}

void EndAfterFault(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef _WIN32
  // No DLL notifications: the module may have faulted in its own start.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
  _exit(code);
}

}  // namespace testhost
