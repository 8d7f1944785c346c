// On Windows arm64, register x18 holds the thread's TEB, through which its
// thread-local storage is found, and every function must keep it. Wine's
// arm64 code-page functions (those of Debian 12's Wine 8) return with it
// changed, and the next thread-local access then reads a wild address. A
// KeepTeb saves x18 and puts it back when it goes: around those calls, and
// in every service entry point, so that a module always gets its x18 back
// as Windows would give it. Elsewhere it does nothing.
#pragma once

namespace fakehost {

#if defined(_WIN32) && defined(__aarch64__)
class KeepTeb {
 public:
  KeepTeb() { asm volatile("mov %0, x18" : "=r"(teb_)); }
  ~KeepTeb() { asm volatile("mov x18, %0" : : "r"(teb_) : "memory"); }
  KeepTeb(const KeepTeb&) = delete;
  KeepTeb& operator=(const KeepTeb&) = delete;

 private:
  void* teb_;
};
#else
class KeepTeb {
 public:
  KeepTeb() = default;
  KeepTeb(const KeepTeb&) = delete;
  KeepTeb& operator=(const KeepTeb&) = delete;
};
#endif

}  // namespace fakehost
