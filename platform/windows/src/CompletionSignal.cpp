// The one-shot signal on the platform: the waiter sleeps on the signal's word
// (WaitOnAddress) and the setter wakes it only when it sleeps. It does not
// wait awake first, as the Linux runtime does.
#include "ombrel/runtime/CompletionSignal.h"

#include "Platform.h"

namespace ombrel {

void completion_signal::set() noexcept {
  if (state_.exchange(ended, std::memory_order_acq_rel) == sleeping) WakeByAddressSingle(&state_);
}

void completion_signal::wait() noexcept {
  if (is_set()) return;
  std::uint32_t seen = unset;
  if (state_.compare_exchange_strong(seen, sleeping, std::memory_order_acquire) || seen == sleeping) {
    std::uint32_t asleep = sleeping;
    while (state_.load(std::memory_order_acquire) != ended) WaitOnAddress(&state_, &asleep, sizeof asleep, INFINITE);
  }
}

}  // namespace ombrel
