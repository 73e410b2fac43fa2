// The pool accepts no work that no worker could ever run. Thread starts are
// made to fail by this program's own pthread_create, which the pool's
// std::thread reaches in place of the C library's; the cases that need a pool
// with no worker yet run in a fresh process of their own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ombrel/runtime/AsyncOperation.h"
#include "ombrel/runtime/Await.h"
#include "ombrel/runtime/ThreadPool.h"

#include "support/Latch.h"

namespace {

std::atomic<bool> thread_starts_fail{false};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  if (thread_starts_fail.load()) return EAGAIN;
  using create_function = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<create_function>(dlsym(RTLD_NEXT, "pthread_create"));
  return next ? next(thread, attributes, start, argument) : ENOSYS;
}

namespace {

using namespace ombrel;
using namespace std::chrono_literals;
using BoolOperation = async_operation<bool>;

using sorvane::test::Latch;

// Queues `work` as the component does: a refusal, at queueing or later, ends
// the operation in Error with the refusal's code.
template <class Work>
void StartOperation(const com_ptr<BoolOperation>& operation, Work work) {
  const hresult queued = queue_work_item(std::move(work), [operation](hresult code) noexcept {
    operation->fail(std::make_exception_ptr(hresult_error(code)));
  });
  if (failed(queued)) operation->fail(std::make_exception_ptr(hresult_error(queued)));
}

bool HasHandler(const com_ptr<BoolOperation>& operation) {
  com_ptr<IAsyncOperationCompletedHandler<bool>> handler;
  return succeeded(operation->get_Completed(handler.put())) && handler;
}

// True once `.get()` waits on the operation: it has told the pool of its wait
// and then assigned its handler.
bool WaitUntilWaitedOn(const com_ptr<BoolOperation>& operation) {
  for (int spin = 0; spin < 20'000; ++spin) {
    if (HasHandler(operation)) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

int Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

// Runs `scenario` in this fresh process and exits with its result; a pool
// that waits for ever makes it exit with 124 after 20 s.
[[noreturn]] void RunBounded(int (*scenario)()) {
  std::thread([] {
    std::this_thread::sleep_for(20s);
    std::fprintf(stderr, "still waiting after 20 s: the pool accepted work that no worker can run\n");
    std::_Exit(124);
  }).detach();
  std::_Exit(scenario());
}

// A completion on the pool's only worker starts an operation and waits for
// it with .get(); no other worker can start, so the work can never run.
int BlockingWaitOnTheOnlyWorker() {
  const auto completed = make_self<BoolOperation>();
  struct Outcome {
    Latch done{1};
    hresult thrown = hr::ok;
    AsyncStatus status = AsyncStatus::Started;
    hresult errorCode = hr::ok;
  };
  const auto outcome = std::make_shared<Outcome>();
  async_result<bool>(completed).completed([outcome](AsyncStatus) {
    const auto inner = make_self<BoolOperation>();
    StartOperation(inner, [inner] { inner->complete(true); });
    try {
      async_result<bool>(inner).get();
    } catch (...) {
      outcome->thrown = to_hresult();  // out_of_memory is thrown as std::bad_alloc
    }
    inner->get_Status(&outcome->status);
    inner->get_ErrorCode(&outcome->errorCode);
    outcome->done.arrive();
  });
  const auto startsFail = std::make_shared<Latch>(1);
  if (queue_work_item([completed, startsFail] {
        startsFail->wait(20s);
        completed->complete(true);
      }) != hr::ok) {
    return Fail("the first item was refused");
  }
  thread_starts_fail = true;  // the worker that runs it has started
  startsFail->arrive();
  if (!outcome->done.wait(15s)) return Fail("the completion did not end within 15 s");
  if (outcome->thrown != hr::out_of_memory) return Fail(".get() did not fail with out_of_memory");
  if (outcome->status != AsyncStatus::Error) return Fail("the operation did not end in Error");
  if (outcome->errorCode != hr::out_of_memory) return Fail("the operation's error code is not out_of_memory");
  return 0;
}

// The only worker is busy; no other can start. Waiting in .get(), it cannot
// become free by itself: the item is refused at once and nothing is kept.
// Busy otherwise, it may: the item is queued and runs once it is free.
int QueueingWhileTheOnlyWorkerIsBusy() {
  for (const bool waitsInGet : {true, false}) {
    const auto release = make_self<BoolOperation>();
    const auto released = std::make_shared<Latch>(1);
    const auto running = std::make_shared<Latch>(1);
    const auto occupantDone = std::make_shared<Latch>(1);
    if (queue_work_item([=] {
          running->arrive();
          if (waitsInGet) {
            async_result<bool>(release).get();
          } else {
            released->wait(20s);
          }
          occupantDone->arrive();
        }) != hr::ok) {
      return Fail("the occupying item was refused");
    }
    if (!running->wait(20s)) return Fail("the occupying item did not start");
    if (waitsInGet && !WaitUntilWaitedOn(release)) return Fail("the occupying item never waited in .get()");
    thread_starts_fail = true;
    const std::uint32_t objectsBefore = module_object_count().load();
    const auto probeRan = std::make_shared<Latch>(1);
    const auto refusedLater = std::make_shared<std::atomic<bool>>(false);
    const hresult queued = queue_work_item([probeRan] { probeRan->arrive(); },
                                           [refusedLater](hresult) noexcept { *refusedLater = true; });
    const std::uint32_t objectsAfter = module_object_count().load();
    thread_starts_fail = false;
    release->complete(true);
    released->arrive();
    if (!occupantDone->wait(20s)) return Fail("the occupying item did not end");
    if (waitsInGet) {
      if (queued != hr::out_of_memory) return Fail("queued while the only worker waits in .get()");
      if (objectsAfter != objectsBefore) return Fail("the refused item is still held");
      if (*refusedLater) return Fail("a refusal at queueing also called the item's refusal");
    } else {
      if (queued != hr::ok) return Fail("refused while the only worker could still become free");
      if (!probeRan->wait(20s)) return Fail("the queued item did not run once the worker was free");
    }
  }
  return 0;
}

TEST(RuntimeThreadPoolUnrunnableWork, ABlockingWaitOnTheOnlyWorkerFailsWithOutOfMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunBounded(&BlockingWaitOnTheOnlyWorker), ::testing::ExitedWithCode(0), "");
}

TEST(RuntimeThreadPoolUnrunnableWork, QueueingFailsOnlyWhenNoWorkerIsOrCanBecomeFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunBounded(&QueueingWhileTheOnlyWorkerIsBusy), ::testing::ExitedWithCode(0), "");
}

// At the cap, with every worker waiting in .get(), no worker can become free
// by itself: more work is refused at queueing with out_of_memory and its
// operation ends in Error.
TEST(RuntimeThreadPoolUnrunnableWork, EveryWorkerWaitingInGetAtTheCapRefusesMoreWork) {
  std::vector<com_ptr<BoolOperation>> releases;
  const auto blockersDone = std::make_shared<Latch>(max_thread_pool_workers);
  for (unsigned i = 0; i < max_thread_pool_workers; ++i) {
    releases.push_back(make_self<BoolOperation>());
    ASSERT_EQ(queue_work_item([release = releases.back(), blockersDone] {
                async_result<bool>(release).get();
                blockersDone->arrive();
              }),
              hr::ok);
  }
  for (const auto& release : releases) ASSERT_TRUE(WaitUntilWaitedOn(release));
  const auto probe = make_self<BoolOperation>();
  const auto probeRan = std::make_shared<std::atomic<bool>>(false);
  StartOperation(probe, [probe, probeRan] {
    *probeRan = true;
    probe->complete(true);
  });
  AsyncStatus status{};
  ASSERT_EQ(probe->get_Status(&status), hr::ok);
  hresult code{};
  ASSERT_EQ(probe->get_ErrorCode(&code), hr::ok);
  for (const auto& release : releases) release->complete(true);
  EXPECT_TRUE(blockersDone->wait(30s));
  EXPECT_EQ(status, AsyncStatus::Error);
  EXPECT_EQ(code, hr::out_of_memory);
  EXPECT_FALSE(probeRan->load());
}

}  // namespace
