// When a wait may spin: only where the calling thread's affinity holds more
// than one processor and more of them than the other threads known to be
// awake, and the affinity is read again once it may have changed. Run with
// the runtime's own source built in, on the affinity the test sets.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <vector>

#include "BriefSpin.h"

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

}  // namespace
