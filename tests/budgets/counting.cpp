// Counting replacements of the global allocation functions and a platform
// seam that counts. The platform's block comes from a static arena, so that
// taking a block is not itself a heap allocation.
#include "counting.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace budget {
namespace {

bool open = false;
Counts window;
Counts totals;

void noteHeap() {
  if (open) ++window.heap;
}

// With malloc counted, operator new is counted through it.
#if defined(__GLIBC__)
constexpr bool kMallocCounted = true;
#else
constexpr bool kMallocCounted = false;
#endif

void noteNew() {
  if (!kMallocCounted) noteHeap();
}

}  // namespace

Window::Window() {
  window = Counts{};
  open = true;
}
Window::~Window() { open = false; }
Counts Window::counts() const { return window; }

const Counts& Totals() { return totals; }
void ResetTotals() { totals = Counts{}; }

}  // namespace budget

// --- The platform seam -------------------------------------------------------

namespace cocoa::platform {
namespace {
alignas(16) unsigned char arena[1 << 20];
bool arenaTaken = false;
}  // namespace

void* GlobalAllocZeroed(size_t bytes) noexcept {
  ++budget::totals.blocks;
  if (budget::open) ++budget::window.blocks;
  if (arenaTaken || bytes > sizeof arena) return nullptr;
  arenaTaken = true;
  std::memset(arena, 0, bytes);
  return arena;
}

void GlobalRelease(void* block) noexcept {
  if (block == arena) arenaTaken = false;
}

void DebugOutput(const char*) noexcept {
  ++budget::totals.debugLines;
  if (budget::open) ++budget::window.debugLines;
}

}  // namespace cocoa::platform

// --- operator new, every replaceable form -----------------------------------

void* operator new(size_t n) {
  budget::noteNew();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  budget::noteNew();
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(size_t n, std::align_val_t a) {
  budget::noteNew();
  const size_t align = static_cast<size_t>(a);
#if defined(_WIN32)
  if (void* p = _aligned_malloc(n ? n : 1, align)) return p;
#else
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
#endif
  throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#if defined(_WIN32)
void operator delete(void* p, std::align_val_t) noexcept { _aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { _aligned_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { _aligned_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { _aligned_free(p); }
#else
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
#endif

// --- malloc and friends (glibc) ---------------------------------------------
// An executable that defines these replaces them for the whole process,
// shared libraries and the C library's own callers included; glibc's
// implementation stays reachable under its __libc_ names.
#if defined(__GLIBC__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  budget::noteHeap();
  return __libc_malloc(n);
}
void* calloc(size_t count, size_t n) {
  budget::noteHeap();
  return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) {
  budget::noteHeap();
  return __libc_realloc(p, n);
}
void* aligned_alloc(size_t align, size_t n) {
  budget::noteHeap();
  return __libc_memalign(align, n);
}
void* memalign(size_t align, size_t n) {
  budget::noteHeap();
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
  budget::noteHeap();
  *out = __libc_memalign(align, n);
  return *out ? 0 : 12;  // ENOMEM
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace budget {
bool CountsMalloc() { return kMallocCounted; }
}
