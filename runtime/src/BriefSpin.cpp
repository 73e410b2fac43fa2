#include "BriefSpin.h"

#include <sched.h>

namespace ombrel::brief_spin {

std::atomic<int> awake_threads{0};

unsigned processors(clock::time_point now) noexcept {
  thread_local unsigned count = 1;
  thread_local clock::time_point next_reading{};
  if (now >= next_reading) {
    cpu_set_t set;
    // A thread whose affinity cannot be read counts as on one processor: it never spins.
    count = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
    next_reading = now + std::chrono::milliseconds(100);
  }
  return count;
}

}  // namespace ombrel::brief_spin
