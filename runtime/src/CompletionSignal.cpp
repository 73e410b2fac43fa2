#include "ombrel/runtime/CompletionSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "BriefSpin.h"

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
  if (is_set()) return;
  thread_local brief_spin::recent_spins recent;
  const auto start = brief_spin::clock::now();
  if (brief_spin::processor_to_spare(false, start) && recent.worth_spinning()) {
    brief_spin::awake_threads.fetch_add(1, std::memory_order_relaxed);
    recent.spun(brief_spin::spin_until([this] { return is_set(); }, start + brief_spin::spin_limit));
    brief_spin::awake_threads.fetch_sub(1, std::memory_order_relaxed);
  }
  std::uint32_t seen = unset;
  if (state_.compare_exchange_strong(seen, sleeping, std::memory_order_acquire) || seen == sleeping) {
    while (state_.load(std::memory_order_acquire) != ended) {
      syscall(SYS_futex, word(state_), FUTEX_WAIT_PRIVATE, sleeping, nullptr, nullptr, 0);
    }
  }
}

}  // namespace ombrel
