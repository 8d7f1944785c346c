// Atomic access to a host word that lives in memory the module does not own
// (a word of an object's instance data): the part of std::atomic_ref that the
// module uses, on the compiler's __atomic builtins. Every toolchain of the
// module has those, while one C++ library (Zig's libc++ 16, for Windows
// arm64) has no std::atomic_ref yet. The same orders mean the same as there.
#pragma once

#include <atomic>
#include <cstdint>

namespace cocoa {

class AtomicWord {
 public:
  explicit AtomicWord(uintptr_t& word) noexcept : word_(&word) {}

  uintptr_t load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return __atomic_load_n(word_, builtin(order));
  }
  void store(uintptr_t value, std::memory_order order = std::memory_order_seq_cst) const noexcept {
    __atomic_store_n(word_, value, builtin(order));
  }
  uintptr_t exchange(uintptr_t value,
                     std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return __atomic_exchange_n(word_, value, builtin(order));
  }
  bool compare_exchange_strong(uintptr_t& expected, uintptr_t desired, std::memory_order success,
                               std::memory_order failure) const noexcept {
    return __atomic_compare_exchange_n(word_, &expected, desired, false, builtin(success),
                                       builtin(failure));
  }
  bool compare_exchange_weak(uintptr_t& expected, uintptr_t desired, std::memory_order success,
                             std::memory_order failure) const noexcept {
    return __atomic_compare_exchange_n(word_, &expected, desired, true, builtin(success),
                                       builtin(failure));
  }
  // One order: the failure's is the load part of it, as std::atomic_ref has it.
  bool compare_exchange_strong(uintptr_t& expected, uintptr_t desired,
                               std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return compare_exchange_strong(expected, desired, order, loadPart(order));
  }

 private:
  static constexpr int builtin(std::memory_order order) noexcept {
    switch (order) {
      case std::memory_order_relaxed: return __ATOMIC_RELAXED;
      case std::memory_order_consume: return __ATOMIC_CONSUME;
      case std::memory_order_acquire: return __ATOMIC_ACQUIRE;
      case std::memory_order_release: return __ATOMIC_RELEASE;
      case std::memory_order_acq_rel: return __ATOMIC_ACQ_REL;
      case std::memory_order_seq_cst: return __ATOMIC_SEQ_CST;
    }
    return __ATOMIC_SEQ_CST;
  }
  static constexpr std::memory_order loadPart(std::memory_order order) noexcept {
    if (order == std::memory_order_acq_rel) return std::memory_order_acquire;
    if (order == std::memory_order_release) return std::memory_order_relaxed;
    return order;
  }
  static_assert(__atomic_always_lock_free(sizeof(uintptr_t), 0), "a lock-free word on every target");

  uintptr_t* word_;
};

}  // namespace cocoa
