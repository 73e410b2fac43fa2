/*
 * A completion signal over a futex: the word reaches sleeping only when a waiter's spin did not
 * pay, so set makes no system call when nobody went to sleep.
 */
#include "ombrel/runtime/CompletionSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ombrel/runtime/BriefWait.h"

namespace ombrel {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

std::uint32_t* word(std::atomic<std::uint32_t>& state) noexcept { return reinterpret_cast<std::uint32_t*>(&state); }

}  // namespace

void completion_signal::set() noexcept {
  if (state_.exchange(ended, std::memory_order_acq_rel) == sleeping) {
    syscall(SYS_futex, word(state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
}

void completion_signal::wait() noexcept {
  thread_local brief_wait recent;
  if (recent.until([](const void* signal) noexcept { return static_cast<const completion_signal*>(signal)->is_set(); },
                   this)) {
    return;
  }
  std::uint32_t seen = unset;
  if (state_.compare_exchange_strong(seen, sleeping, std::memory_order_acquire) || seen == sleeping) {
    // A futex wait can return early, hence the loop. If set comes between this load and the call,
    // the kernel sees the changed word and does not sleep.
    while (state_.load(std::memory_order_acquire) != ended) {
      syscall(SYS_futex, word(state_), FUTEX_WAIT_PRIVATE, sleeping, nullptr, nullptr, 0);
    }
  }
}

}  // namespace ombrel
