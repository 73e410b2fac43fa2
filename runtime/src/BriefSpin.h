// Waiting awake for a moment before sleeping. A thread that sleeps takes
// 15-20 us to wake on another processor, more than the whole work of a short
// call, so the pool's two hand-offs (a worker waiting for work, a caller
// waiting for the work's end) first spin briefly. Spinning pays only while
// the thread waited for runs on another processor: a thread spins only where
// its affinity holds more processors than the threads known to be awake
// (never on one processor), only while its recent waits were short, and
// never longer than spin_limit.
#pragma once

#include <atomic>
#include <chrono>

namespace ombrel::brief_spin {

using clock = std::chrono::steady_clock;

inline constexpr std::chrono::microseconds spin_limit{50};

// The threads of the process that the pool's waits know to be on a
// processor: workers that are neither asleep nor in a blocking wait, and
// threads spinning here.
extern std::atomic<int> awake_threads;

// The processors the calling thread may run on, read again after a while
// (affinity can change).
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

// Spins until `done()` or `deadline`; returns done(). A thread that spins
// counts among the awake ones.
template <class Done>
bool spin_until(Done&& done, clock::time_point deadline) noexcept {
  bool ended = done();
  while (!ended && clock::now() < deadline) {
    relax();
    ended = done();
  }
  return ended;
}

// Whether the last wait of its kind ended within spin_limit: only then is
// the next one likely to end while spinning.
class recent_waits {
 public:
  bool short_so_far() const noexcept { return short_; }
  void ended(clock::duration took) noexcept { short_ = took <= spin_limit; }

 private:
  bool short_ = true;
};

}  // namespace ombrel::brief_spin
