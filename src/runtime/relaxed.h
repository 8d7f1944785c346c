// Module-wide state that members read and write from the host's threads: a
// relaxed atomic of the value's own size. On every target the module builds
// for, a relaxed load or store of such a value is one plain load or store,
// so this adds no lock and no cost; it makes concurrent use defined. Each
// access stands alone: no order with other memory is promised or needed.
#pragma once

#include <atomic>

namespace cocoa {

template <class T>
class Relaxed {
 public:
  constexpr Relaxed() noexcept : value_(T{}) {}
  constexpr Relaxed(T value) noexcept : value_(value) {}
  // A copy reads the one and writes the other, each access alone (for the
  // tests' reset of whole tables).
  Relaxed(const Relaxed& other) noexcept : value_(T(other)) {}
  Relaxed& operator=(const Relaxed& other) noexcept { return *this = T(other); }

  operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
  Relaxed& operator=(T value) noexcept {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }

 private:
  static_assert(std::atomic<T>::is_always_lock_free, "a plain load and store on every target");
  std::atomic<T> value_;
};

}  // namespace cocoa
