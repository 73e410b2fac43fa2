#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "ombrel/runtime/ThreadPool.h"

#include "support/Latch.h"

namespace {

using namespace ombrel;
using namespace std::chrono_literals;

using sorvane::test::Latch;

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

#if defined(__SANITIZE_THREAD__)
#define OMBREL_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OMBREL_TEST_UNDER_TSAN 1
#endif
#endif

// fork() copies only its calling thread. A child of a process whose pool has
// workers (idle and busy) runs work of its own and shuts its pool down, as
// its exit would, without waiting for the parent's workers.
TEST(RuntimeThreadPool, AForkedChildRunsWorkAndShutsItsPoolDown) {
#ifdef OMBREL_TEST_UNDER_TSAN
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#else
  auto idle = std::make_shared<Latch>(1);
  ASSERT_EQ(queue_work_item([idle] { idle->arrive(); }), hr::ok);
  ASSERT_TRUE(idle->wait(20s));
  auto release = std::make_shared<Latch>(1);
  auto busy = std::make_shared<Latch>(1);
  ASSERT_EQ(queue_work_item([release, busy] {
              busy->arrive();
              release->wait(30s);
            }),
            hr::ok);
  ASSERT_TRUE(busy->wait(20s));
  std::this_thread::sleep_for(50ms);  // the first worker waits for work again

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto ran = std::make_shared<Latch>(2);
    for (int i = 0; i < 2; ++i) {
      if (queue_work_item([ran] { ran->arrive(); }) != hr::ok) std::_Exit(2);
    }
    if (!ran->wait(10s)) std::_Exit(3);
    shut_down_thread_pool();  // what the pool's destructor does at exit
    std::_Exit(0);  // no leak check here: the parent's threads left their memory behind
  }
  release->arrive();
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < 20'000 && ended == 0; waited += 10) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(10ms);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child neither ran its work nor shut its pool down within 20 s";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: refused, 3: its work did not run";
#endif
}

TEST(RuntimeThreadPool, IdleWorkersRetire) {
  // A sanitizer may start a thread of its own with the process's second one.
  std::thread([] {}).join();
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
