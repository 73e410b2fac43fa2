/*
 * Checks a condition, then spins for it briefly if that may pay; false means the caller has to
 * wait some other way.
 */
#include "ombrel/runtime/BriefWait.h"

#include "BriefSpin.h"

namespace ombrel {

bool brief_wait::until(condition done, const void* context) noexcept {
  if (done(context)) return true;
  const auto start = brief_spin::clock::now();
  if (!brief_spin::processor_to_spare(false, start) || !recent_.worth_spinning()) return false;
  // Counted only while spinning, so other threads weighing a spin see this processor as taken.
  brief_spin::awake_threads.fetch_add(1, std::memory_order_relaxed);
  const bool caught = brief_spin::spin_until([&] { return done(context); }, start + brief_spin::spin_limit);
  brief_spin::awake_threads.fetch_sub(1, std::memory_order_relaxed);
  recent_.spun(caught);
  return caught;
}

}  // namespace ombrel
