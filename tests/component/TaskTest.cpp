// ombrel::task over operations that the test ends itself, on threads it
// chooses: where the coroutine runs, what get() and co_await hand over, and a
// task dropped before its end.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "ombrel/Task.h"
#include "ombrel/runtime/AsyncOperation.h"
#include "ombrel/runtime/Await.h"
#include "tests/support/Latch.h"

namespace {

using namespace ombrel;

using Operation = async_operation<HSTRING>;

async_result<hstring> Projected(const com_ptr<Operation>& operation) {
  return async_result<hstring>(operation.as<IAsyncOperation<HSTRING>>());
}

struct Threads {
  std::thread::id before;  // where the coroutine began
  std::thread::id after;   // where it went on after its co_await
};

task<std::string> AwaitText(com_ptr<Operation> operation, Threads& threads) {
  threads.before = std::this_thread::get_id();
  const hstring text = co_await Projected(operation);
  threads.after = std::this_thread::get_id();
  co_return to_string(text.view());
}

// Pending: the coroutine goes on on the thread that ends the operation. Ended
// already: it never leaves the calling thread.
TEST(ProjectionTask, GoesOnOnTheThreadThatEndsTheOperation) {
  for (const bool endedFirst : {false, true}) {
    const auto operation = make_self<Operation>();
    if (endedFirst) operation->complete(hstring(u"early"));
    Threads threads;
    task<std::string> running = AwaitText(operation, threads);
    std::thread::id ender = std::this_thread::get_id();
    if (!endedFirst) {
      std::thread([&] {
        ender = std::this_thread::get_id();
        operation->complete(hstring(u"late"));
      }).join();
    }
    EXPECT_EQ(running.get(), endedFirst ? "early" : "late");
    EXPECT_EQ(threads.before, std::this_thread::get_id()) << endedFirst;
    EXPECT_EQ(threads.after, ender) << endedFirst;
  }
}

TEST(ProjectionTask, AFailureComesOutOfGetWithItsCodeAndMessage) {
  const auto operation = make_self<Operation>();
  Threads threads;
  task<std::string> running = AwaitText(operation, threads);
  operation->fail(std::make_exception_ptr(hresult_error(make_hresult(0x80040201), hstring(u"Sorvane is not prepared"))));
  try {
    running.get();
    FAIL() << "get() gave a result";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "0x80040201 Sorvane is not prepared");
    EXPECT_EQ(dynamic_cast<const hresult_error&>(error).code(), make_hresult(0x80040201));
  }
  EXPECT_THROW(running.get(), std::logic_error);  // taken once
}

task<std::size_t> Length(com_ptr<Operation> operation, Threads& threads) {
  co_return (co_await AwaitText(std::move(operation), threads)).size();
}

task<> Outer(com_ptr<Operation> operation, Threads& threads, std::size_t& length, std::thread::id& outerAfter) {
  length = co_await Length(std::move(operation), threads);
  outerAfter = std::this_thread::get_id();
}

// A coroutine that co_awaits a task goes on where the task ended.
TEST(ProjectionTask, TasksAwaitTasks) {
  const auto operation = make_self<Operation>();
  Threads threads;
  std::size_t length = 0;
  std::thread::id outerAfter;
  task<> outer = Outer(operation, threads, length, outerAfter);
  std::thread ender([&] { operation->complete(hstring(u"sixteen letters!")); });
  const std::thread::id enderId = ender.get_id();
  ender.join();
  outer.get();
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(outerAfter, enderId);
}

task<> CountWhenDone(com_ptr<Operation> operation, std::atomic<int>& ended, sorvane::test::Latch& done) {
  co_await Projected(operation);
  ++ended;
  done.arrive();
}

// Dropping the task neither stops the coroutine nor leaks its frame (the
// sanitizer build's leak check sees to the second).
TEST(ProjectionTask, ADroppedTaskRunsToItsEnd) {
  const auto operation = make_self<Operation>();
  std::atomic<int> ended{0};
  sorvane::test::Latch done(1);
  { task<> dropped = CountWhenDone(operation, ended, done); }
  EXPECT_EQ(ended.load(), 0);
  std::thread([&] { operation->complete(hstring(u"x")); }).join();
  ASSERT_TRUE(done.wait(std::chrono::seconds(10)));
  EXPECT_EQ(ended.load(), 1);
}

}  // namespace
