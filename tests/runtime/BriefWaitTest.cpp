// The two hand-offs of a call (a worker waiting for work, a caller waiting in
// get() for the work's end) wait awake for a moment before they sleep. Every
// hand-off still ends, whatever the gap before it, and an idle pool spends no
// processor time.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ombrel/runtime/AsyncOperation.h"
#include "ombrel/runtime/Await.h"
#include "ombrel/runtime/ThreadPool.h"
#include "support/Latch.h"

namespace {

using namespace ombrel;
using namespace std::chrono_literals;
using sorvane::test::Latch;

std::chrono::microseconds ProcessTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::nanoseconds(now.tv_nsec));
}

// One call's two hand-offs: work queued to the pool, which ends the
// operation, and get() waiting for that end.
bool HandOff() {
  const auto operation = make_self<async_operation<bool>>();
  check_hresult(queue_work_item([operation] { operation->complete(true); }));
  return async_result<bool>(operation.as<IAsyncOperation<bool>>()).get();
}

class EveryHandOffEnds : public ::testing::TestWithParam<std::chrono::microseconds> {};

// A lost wake-up would leave an item queued with every worker asleep, or a
// caller asleep after its operation ended: two callers at once, each pausing
// `gap` between calls, around the time a wait stays awake.
TEST_P(EveryHandOffEnds, WhateverTheGapBeforeIt) {
  constexpr int calls = 300;
  const auto gap = GetParam();
  auto finished = std::make_shared<Latch>(2);
  auto ended = std::make_shared<std::atomic<int>>(0);
  for (int caller = 0; caller < 2; ++caller) {
    std::thread([finished, ended, gap] {
      for (int k = 0; k < calls; ++k) {
        if (HandOff()) ++*ended;
        std::this_thread::sleep_for(gap);
      }
      finished->arrive();
    }).detach();
  }
  ASSERT_TRUE(finished->wait(20s)) << ended->load() << " of " << 2 * calls << " calls ended";
  EXPECT_EQ(ended->load(), 2 * calls);
}

INSTANTIATE_TEST_SUITE_P(Gaps, EveryHandOffEnds, ::testing::Values(0us, 20us, 45us, 55us, 200us, 2000us));

// Past its moment awake, a worker sleeps: a pool that stays idle after a run
// of short calls spends (nearly) no processor time.
TEST(RuntimeBriefWaits, AnIdlePoolSpendsNoProcessorTime) {
  for (int k = 0; k < 200; ++k) ASSERT_TRUE(HandOff());
  std::this_thread::sleep_for(10ms);
  const auto before = ProcessTime();
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(ProcessTime() - before, 30ms);
}

}  // namespace
