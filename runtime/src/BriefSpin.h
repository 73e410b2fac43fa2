// Waiting awake for a moment before sleeping. A thread that sleeps takes
// 15-20 us to wake on another processor, more than the whole work of a short
// call, so the pool's two hand-offs (a worker waiting for work, a caller
// waiting for the work's end) first spin briefly. Spinning pays only while
// the thread waited for runs on another processor, so a thread spins only
// where its affinity holds more processors than the threads known to be
// awake (never on one processor), only while most of its recent spins of
// the kind paid, seeing their wait end while the thread kept its processor
// (they do not where the waits are long, nor where the processors are
// contended: the thread waited for gets none, or takes this one), and never
// longer than spin_limit.
#pragma once

#include <atomic>
#include <chrono>

#include "ombrel/runtime/BriefWait.h"

namespace ombrel::brief_spin {

using clock = std::chrono::steady_clock;

inline constexpr std::chrono::microseconds spin_limit{50};

// The threads of the process that the pool's waits know to be on a
// processor: workers that are neither asleep nor in a blocking wait, and
// threads spinning here.
extern std::atomic<int> awake_threads;

// The processors the calling thread may run on, read again at most every
// 100 ms (a system call): affinity can change.
unsigned processors(clock::time_point now) noexcept;

// Whether spinning now leaves a processor for the thread waited for: the
// calling thread (counted among the awake ones when `counted`) may run on
// more processors than there are other awake threads, and on more than one.
inline bool processor_to_spare(bool counted, clock::time_point now) noexcept {
  const unsigned available = processors(now);
  const int others = awake_threads.load(std::memory_order_relaxed) - (counted ? 1 : 0);
  return available > 1 && others < static_cast<int>(available);
}

inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The clock as a count, for the time of a spinner's last poll in an atomic.
inline clock::rep ticks(clock::time_point time) noexcept { return time.time_since_epoch().count(); }

// A gap this long between two polls of a spin: the thread was kept off its
// processor, which another thread needed.
inline constexpr std::chrono::microseconds kept_off_gap{10};

// Spins until `done()`, `deadline`, or a gap between two polls, storing the
// time of each poll in `last_poll` when given. True when the spin paid:
// done() came with no such gap. A thread that spins counts among the awake
// ones.
template <class Done>
bool spin_until(Done&& done, clock::time_point deadline, std::atomic<clock::rep>* last_poll = nullptr) noexcept {
  clock::time_point polled = clock::now();
  for (;;) {
    if (done()) return true;
    const clock::time_point now = clock::now();
    if (now >= deadline || now - polled > kept_off_gap) return false;
    polled = now;
    if (last_poll) last_poll->store(ticks(now), std::memory_order_relaxed);
    relax();
  }
}

}  // namespace ombrel::brief_spin
