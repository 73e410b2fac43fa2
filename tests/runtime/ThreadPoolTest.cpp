#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "ombrel/runtime/ThreadPool.h"

namespace {

using namespace ombrel;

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

}  // namespace
