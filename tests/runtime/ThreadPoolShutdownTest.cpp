// Shutting the process pool down is for good: a process of its own, and each
// test holds whether or not the pool is already shut down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ombrel/runtime/ErrorInfo.h"
#include "ombrel/runtime/HString.h"
#include "ombrel/runtime/ThreadPool.h"

namespace {

using namespace ombrel;
using namespace std::chrono_literals;

// Opens once; waiting gives up after a limit so that a failing test ends.
class Gate {
 public:
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void wait(std::chrono::seconds limit) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, limit, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Each item ends exactly once: it runs, or it is refused when queued, or it
// is refused when the pool is shut down while it waits.
TEST(RuntimeThreadPoolShutdown, EveryAcceptedItemRunsOrIsRefused) {
  struct Tally {
    std::atomic<unsigned> ran{0};
    std::atomic<unsigned> refusedWhenQueued{0};
    std::atomic<unsigned> refusedLater{0};
    std::atomic<bool> refusalCarriedTheCode{true};
    std::atomic<bool> refusalHadAMessage{true};
    Gate gate;  // holds the running items until the first refusal
  };
  const auto tally = std::make_shared<Tally>();
  const unsigned count = max_thread_pool_workers + 200;
  for (unsigned i = 0; i < count; ++i) {
    const hresult queued = queue_work_item(
        [tally] {
          tally->gate.wait(20s);
          ++tally->ran;
        },
        [tally](hresult code) noexcept {
          if (code != hr::illegal_method_call) tally->refusalCarriedTheCode = false;
          com_ptr<IRestrictedErrorInfo> info;
          take_error_info(info.put());
          if (!info || error_info_message(info.get()).empty()) tally->refusalHadAMessage = false;
          ++tally->refusedLater;
          tally->gate.open();
        });
    if (queued == hr::illegal_method_call) {
      ++tally->refusedWhenQueued;
    } else {
      ASSERT_EQ(queued, hr::ok);
    }
  }
  shut_down_thread_pool();  // returns once the running items have finished
  EXPECT_EQ(tally->ran + tally->refusedWhenQueued + tally->refusedLater, count);
  EXPECT_LE(tally->ran.load(), max_thread_pool_workers);
  EXPECT_TRUE(tally->refusalCarriedTheCode.load());
  EXPECT_TRUE(tally->refusalHadAMessage.load());
}

// Two items shut the pool down at the same time: each call returns, though
// neither caller can wait for the other's worker to leave.
TEST(RuntimeThreadPoolShutdown, ItemsThatShutThePoolDownTogetherBothReturn) {
  struct Pair {
    std::atomic<int> inside{0};
    std::atomic<int> returned{0};
  };
  const auto pair = std::make_shared<Pair>();
  for (int i = 0; i < 2; ++i) {
    const hresult queued = queue_work_item([pair] {
      ++pair->inside;
      for (int spin = 0; pair->inside < 2 && spin < 20'000; ++spin) std::this_thread::sleep_for(1ms);
      shut_down_thread_pool();
      ++pair->returned;
    });
    if (queued == hr::illegal_method_call) GTEST_SKIP() << "the pool is already shut down in this process";
    ASSERT_EQ(queued, hr::ok);
  }
  for (int spin = 0; pair->returned < 2 && spin < 10'000; ++spin) std::this_thread::sleep_for(1ms);
  if (pair->returned < 2) {
    // The callers wait for each other for ever, and so would this process's exit.
    std::fprintf(stderr, "%d of 2 shut_down_thread_pool calls returned within 10 s\n", pair->returned.load());
    std::_Exit(EXIT_FAILURE);
  }
  shut_down_thread_pool();  // and the workers themselves leave
  EXPECT_EQ(pair->returned.load(), 2);
}

// A process that ends with work still queued: the pool's destructor refuses
// it on the main thread after that thread's thread_local objects are gone,
// and the main thread still holds error information (a cancel request leaves
// some). The process exits normally.
TEST(RuntimeThreadPoolShutdown, ExitWithQueuedWorkAndErrorInformationLeftEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, its pool not shut down
  EXPECT_EXIT(
      {
        const hstring message(u"left on the main thread");
        originate_error(hr::canceled, message.get(), nullptr);
        static std::atomic<bool> refusing{false};
        // More items than workers, each running until refusals begin: some
        // are still queued when the process exits.
        for (unsigned i = 0; i < max_thread_pool_workers + 50; ++i) {
          queue_work_item(
              [] {
                for (int spin = 0; !refusing && spin < 10'000; ++spin) std::this_thread::sleep_for(1ms);
              },
              [](hresult) noexcept { refusing = true; });
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RuntimeThreadPoolShutdown, RefusesWorkOnceShutDownAndReleasesIt) {
  std::atomic<bool> ran{false};
  queue_work_item([&] { ran = true; });
  shut_down_thread_pool();  // lets the running item finish
  const std::uint32_t before = module_object_count().load();
  std::atomic<bool> refusalCalled{false};
  EXPECT_EQ(queue_work_item([&] { ran = false; }, [&](hresult) noexcept { refusalCalled = true; }),
            hr::illegal_method_call);
  EXPECT_FALSE(refusalCalled.load());  // a refusal at queueing is the returned code only
  EXPECT_EQ(module_object_count().load(), before);  // the refused item is gone
}

}  // namespace
