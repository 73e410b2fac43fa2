#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "ombrel/runtime/ThreadPool.h"

namespace {

using namespace ombrel;
using namespace std::chrono_literals;

// A latch that also gives up: a test that fails must still let its blocked
// work items return.
class Latch {
 public:
  explicit Latch(std::size_t count) : count_(count) {}
  void arrive() {
    std::lock_guard guard(lock_);
    if (count_ > 0 && --count_ == 0) changed_.notify_all();
  }
  bool wait(std::chrono::seconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return count_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t count_;
};

std::size_t ThreadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

unsigned MoreThanTheMachineHasCores() { return std::max(1u, std::thread::hardware_concurrency()) + 4; }

TEST(RuntimeThreadPool, RunsEveryItemOnceOffTheCallersThread) {
  constexpr int items = 500;
  std::mutex lock;
  std::condition_variable done;
  int ran = 0;
  std::set<std::thread::id> threads;
  for (int i = 0; i < items; ++i) {
    ASSERT_EQ(queue_work_item([&] {
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
                if (++ran == items) done.notify_one();
              }),
              hr::ok);
  }
  std::unique_lock guard(lock);
  done.wait(guard, [&] { return ran == items; });
  EXPECT_EQ(ran, items);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(RuntimeThreadPool, ReleasesEachItemAfterItRan) {
  const std::uint32_t before = module_object_count().load();
  std::atomic<bool> ran{false};
  ASSERT_EQ(queue_work_item([&] { ran = true; }), hr::ok);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (module_object_count().load() != before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(module_object_count().load(), before);
  EXPECT_TRUE(ran.load());
}

TEST(RuntimeThreadPool, RefusesANullItem) { EXPECT_EQ(run_on_thread_pool(nullptr), hr::pointer); }

// Every item first waits until all of them run at once, then queues an inner
// item and waits for it: a pool of fixed size starves here.
TEST(RuntimeThreadPool, MoreNestedWaitsThanCoresAllFinish) {
  const unsigned outer = MoreThanTheMachineHasCores();
  auto allRunning = std::make_shared<Latch>(outer);
  auto allDone = std::make_shared<Latch>(outer);
  auto innerRan = std::make_shared<std::atomic<unsigned>>(0);
  for (unsigned i = 0; i < outer; ++i) {
    ASSERT_EQ(queue_work_item([allRunning, allDone, innerRan] {
                allRunning->arrive();
                if (allRunning->wait(20s)) {
                  auto inner = std::make_shared<Latch>(1);
                  if (queue_work_item([inner, innerRan] {
                        ++*innerRan;
                        inner->arrive();
                      }) == hr::ok) {
                    inner->wait(20s);
                  }
                }
                allDone->arrive();
              }),
              hr::ok);
  }
  EXPECT_TRUE(allRunning->wait(30s)) << "fewer than " << outer << " items ran at once";
  ASSERT_TRUE(allDone->wait(60s));
  EXPECT_EQ(innerRan->load(), outer);
}

TEST(RuntimeThreadPool, IdleWorkersRetire) {
  const std::size_t before = ThreadsOfThisProcess();
  const unsigned blocked = MoreThanTheMachineHasCores();
  auto allRunning = std::make_shared<Latch>(blocked);
  auto allDone = std::make_shared<Latch>(blocked);
  for (unsigned i = 0; i < blocked; ++i) {
    ASSERT_EQ(queue_work_item([allRunning, allDone] {
                allRunning->arrive();
                allRunning->wait(20s);
                allDone->arrive();
              }),
              hr::ok);
  }
  ASSERT_TRUE(allRunning->wait(30s));
  EXPECT_GT(ThreadsOfThisProcess(), blocked);  // this thread and one worker per item
  ASSERT_TRUE(allDone->wait(30s));
  // Fewer than during the burst, and no more than before it: the idle ones left.
  const std::size_t settled = std::min<std::size_t>(before, blocked);
  const auto deadline = std::chrono::steady_clock::now() + thread_pool_idle_timeout + 20s;
  while (ThreadsOfThisProcess() > settled && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(ThreadsOfThisProcess(), settled);
}

}  // namespace
