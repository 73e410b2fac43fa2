// A one-shot signal from the thread that ends an operation to the one thread
// that waits for that end. Neither side takes a lock or allocates, and set()
// makes a system call only when the waiter sleeps. The waiter first waits
// awake for a moment (at most 50 us) where another processor is there for
// the thread that will set the signal (never on a single processor) and
// most of its recent such waits ended in that moment; then it sleeps.
#pragma once

#include <atomic>
#include <cstdint>

#include "ombrel/runtime/Export.h"

namespace ombrel {

class OMBREL_RUNTIME_API completion_signal {
 public:
  // Once; what the setting thread wrote before is seen by the waiter after wait().
  void set() noexcept;
  // Returns once the signal is set.
  void wait() noexcept;
  bool is_set() const noexcept { return state_.load(std::memory_order_acquire) == ended; }

 private:
  static constexpr std::uint32_t unset = 0, ended = 1, sleeping = 2;
  std::atomic<std::uint32_t> state_{unset};
};

}  // namespace ombrel
