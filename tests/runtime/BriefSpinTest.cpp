// When a wait may spin: only where the calling thread's affinity holds more
// than one processor and more of them than the other threads known to be
// awake, and the affinity is read again once it may have changed; a brief
// wait polls its condition only then, and only while its waits pay. Run
// with the runtime's own source built in, on the affinity the test sets.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "BriefSpin.h"
#include "ombrel/runtime/BriefWait.h"

namespace {

using namespace std::chrono_literals;
using ombrel::brief_spin::awake_threads;
using ombrel::brief_spin::clock;
using ombrel::brief_spin::processor_to_spare;
using ombrel::brief_spin::processors;

// The processors this thread may run on now.
std::vector<int> Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// Pins this thread to the first `count` of `cpus` while it lives.
class Pinned {
 public:
  Pinned(const std::vector<int>& cpus, std::size_t count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t k = 0; k < count; ++k) CPU_SET(static_cast<std::size_t>(cpus[k]), &set);
    EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu : cpus) CPU_SET(static_cast<std::size_t>(cpu), &all);
    all_ = all;
  }
  ~Pinned() { sched_setaffinity(0, sizeof all_, &all_); }

 private:
  cpu_set_t all_;
};

// A moment past every reading made so far, so that the count is read anew.
clock::time_point Later() {
  static clock::time_point last = clock::now();
  last += 1h;
  return last;
}

struct Case {
  std::size_t processors;  // in the thread's affinity
  int awake;               // threads counted awake
  bool counted;            // the calling thread among them
  bool spare;
};

class ProcessorToSpare : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessorToSpare, FollowsTheAffinityAndTheAwakeThreads) {
  const Case c = GetParam();
  const std::vector<int> cpus = Allowed();
  if (cpus.size() < c.processors) GTEST_SKIP() << "needs " << c.processors << " processors, has " << cpus.size();
  const Pinned pinned(cpus, c.processors);
  const auto later = Later();
  awake_threads.store(c.awake);
  EXPECT_EQ(processors(later), c.processors);
  EXPECT_EQ(processor_to_spare(c.counted, later), c.spare);
  awake_threads.store(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessorToSpare,
                         ::testing::Values(Case{1, 0, false, false},  // never on one processor
                                           Case{1, 1, true, false},
                                           Case{2, 0, false, true},
                                           Case{2, 1, false, true},   // the one thread waited for
                                           Case{2, 2, false, false},  // every processor taken
                                           Case{2, 2, true, true},
                                           Case{3, 2, false, true},
                                           Case{3, 3, false, false}));

// Affinity changes under a running thread: the count is read again within
// 100 ms, not on every call (a system call).
TEST(ProcessorCount, IsReadAgainOnceItMayHaveChanged) {
  const std::vector<int> cpus = Allowed();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  const auto start = Later();
  {
    const Pinned two(cpus, 2);
    EXPECT_EQ(processors(start), 2u);
    const Pinned one(cpus, 1);
    EXPECT_EQ(processors(start + 1ms), 2u);  // kept for a moment
    EXPECT_EQ(processors(start + 101ms), 1u);
  }
  EXPECT_EQ(processors(start + 202ms), cpus.size());
}

// A condition that comes true at its `comes_at`-th poll (never for 0), and
// what its polls saw.
struct Polled {
  int comes_at = 0;
  int polls = 0;
  int most_awake = 0;  // the threads counted awake at any poll

  static bool Done(const void* context) noexcept {
    auto* polled = const_cast<Polled*>(static_cast<const Polled*>(context));
    ++polled->polls;
    polled->most_awake = std::max(polled->most_awake, awake_threads.load());
    return polled->polls == polled->comes_at;
  }
};

struct WaitCase {
  std::size_t processors;
  int awake;
  int comes_at;
  bool waits;  // polls more than once
  bool ends;   // returns true
};

class BriefWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(BriefWait, PollsOnlyWhereAnotherProcessorIsThere) {
  const WaitCase c = GetParam();
  const std::vector<int> cpus = Allowed();
  if (cpus.size() < c.processors) GTEST_SKIP() << "needs " << c.processors << " processors, has " << cpus.size();
  const Pinned pinned(cpus, c.processors);
  processors(Later());  // read the affinity just set
  awake_threads.store(c.awake);
  // A wait that was kept off its processor between two polls gives up: a
  // few tries, so that a busy machine shows no fault.
  Polled polled;
  bool ended = false;
  for (int attempt = 0; attempt < 5 && (attempt == 0 || ended != c.ends); ++attempt) {
    ombrel::brief_wait waits;
    polled = Polled{c.comes_at};
    ended = waits.until(&Polled::Done, &polled);
  }
  EXPECT_EQ(ended, c.ends);
  EXPECT_EQ(polled.polls > 1, c.waits) << polled.polls << " polls";
  if (c.waits) {
    EXPECT_EQ(polled.most_awake, c.awake + 1) << "a waiting thread counts among the awake ones";
  }
  EXPECT_EQ(awake_threads.load(), c.awake);
  awake_threads.store(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BriefWait,
                         ::testing::Values(WaitCase{1, 0, 1, false, true},   // already done: no wait
                                           WaitCase{1, 0, 2, false, false},  // never on one processor
                                           WaitCase{2, 0, 20, true, true},
                                           WaitCase{2, 0, 0, true, false},   // the moment passes
                                           WaitCase{2, 2, 20, false, false},  // every processor taken
                                           WaitCase{3, 1, 20, true, true}));

// Waits that do not pay stop: after a few, one wait in many still polls,
// and once those pay again, every wait polls again.
TEST(BriefWaits, StopWhileTheyDoNotPayAndComeBackWhenTheyDo) {
  const std::vector<int> cpus = Allowed();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  const Pinned pinned(cpus, 2);
  processors(Later());
  awake_threads.store(0);
  ombrel::brief_wait waits;
  const auto polling = [&](int comes_at) {
    Polled polled{comes_at};
    waits.until(&Polled::Done, &polled);
    return polled.polls > 1;
  };
  int polled = 0;
  for (int k = 0; k < 20; ++k) polled += polling(0);
  EXPECT_GE(polled, 1);
  EXPECT_LT(polled, 20) << "waits that never paid went on";
  polled = 0;
  for (int k = 0; k < 640; ++k) polled += polling(0);
  EXPECT_GE(polled, 1) << "no wait looked again whether waiting pays";
  EXPECT_LE(polled, 32);
  int in_a_row = 0;
  for (int k = 0; k < 2000 && in_a_row < 100; ++k) in_a_row = polling(3) ? in_a_row + 1 : 0;
  EXPECT_EQ(in_a_row, 100) << "waits that paid again did not come back";
}

}  // namespace
