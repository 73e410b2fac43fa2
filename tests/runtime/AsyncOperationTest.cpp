#include <gtest/gtest.h>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <thread>

#include "ombrel/runtime/AsyncOperation.h"
#include "ombrel/runtime/Await.h"

namespace {

using namespace ombrel;

using BoolOperation = async_operation<bool>;
using StringOperation = async_operation<HSTRING>;

// Throws if the getter itself fails, so a returned status is one the operation really wrote.
template <class Operation>
AsyncStatus StatusOf(const com_ptr<Operation>& operation) {
  AsyncStatus status{};
  check_hresult(operation->get_Status(&status));
  return status;
}

// Reads the operation's own failure code; the getter's return value is a separate hresult, and
// only that one throws here.
template <class Operation>
hresult ErrorCodeOf(const com_ptr<Operation>& operation) {
  hresult code{};
  check_hresult(operation->get_ErrorCode(&code));
  return code;
}

// Builds the exception_ptr that fail takes without throwing anything on the way.
std::exception_ptr Failure(hresult code, std::u16string_view message) {
  return std::make_exception_ptr(hresult_error(code, hstring(message)));
}

// Records every call of the handler: how often, with which status, on which thread.
struct HandlerLog {
  std::atomic<int> calls{0};
  std::atomic<AsyncStatus> status{AsyncStatus::Started};
  std::atomic<std::thread::id> thread{};
};

// The handler keeps a reference to the log, so the log must outlive the last call the operation
// can make to it.
template <class Result>
com_ptr<IAsyncOperationCompletedHandler<Result>> LoggingHandler(HandlerLog& log) {
  auto function = [&log](AsyncStatus status) {
    // Status and thread are stored before the count rises, so a reader that sees the new count
    // also sees the values of that call.
    log.status = status;
    log.thread = std::this_thread::get_id();
    ++log.calls;
  };
  return make_self<completed_handler<Result, decltype(function)>>(function);
}

TEST(RuntimeAsyncOperation, StartsAndCompletesWithItsResult) {
  const auto operation = make_self<BoolOperation>();
  EXPECT_EQ(StatusOf(operation), AsyncStatus::Started);
  bool result = true;
  // Asking before the end is refused at once with a code; GetResults does not wait.
  EXPECT_EQ(operation->GetResults(&result), hr::illegal_method_call);
  operation->complete(true);
  EXPECT_EQ(StatusOf(operation), AsyncStatus::Completed);
  EXPECT_EQ(ErrorCodeOf(operation), hr::ok);
  ASSERT_EQ(operation->GetResults(&result), hr::ok);
  EXPECT_TRUE(result);
  operation->fail(Failure(hr::fail, u"late"));  // an ended operation stays as it ended
  EXPECT_EQ(StatusOf(operation), AsyncStatus::Completed);
}

// GetResults hands the stored string over instead of duplicating it. The second call still
// succeeds but yields a null HSTRING, which is how the runtime represents an empty string.
TEST(RuntimeAsyncOperation, StringResultGoesToTheFirstCallerOnly) {
  const auto operation = make_self<StringOperation>();
  operation->complete(hstring(u"Zm9v"));
  HSTRING first = nullptr, second = nullptr;
  ASSERT_EQ(operation->GetResults(&first), hr::ok);
  ASSERT_EQ(operation->GetResults(&second), hr::ok);
  EXPECT_EQ(hstring::attach(first), std::u16string_view(u"Zm9v"));
  EXPECT_EQ(second, nullptr);
}

TEST(RuntimeAsyncOperation, ErrorRaisesTheStoredFailureOnEveryRetrieval) {
  const auto operation = make_self<StringOperation>();
  operation->fail(Failure(make_hresult(0x80040203), u"Failed to load table: x"));
  EXPECT_EQ(StatusOf(operation), AsyncStatus::Error);
  EXPECT_EQ(ErrorCodeOf(operation), make_hresult(0x80040203));
  for (int retrieval = 0; retrieval < 2; ++retrieval) {
    // Clears the thread's error information, so the message found below must come from this
    // round's GetResults and not from the round before.
    set_error_info(nullptr);
    HSTRING result = nullptr;
    EXPECT_EQ(operation->GetResults(&result), make_hresult(0x80040203));
    EXPECT_EQ(result, nullptr);
    try {
      // GetResults only returns a code. Raising that code here turns the thread's error
      // information back into an exception, which shows that the message was stored along with it.
      check_hresult(make_hresult(0x80040203));
    } catch (const hresult_error& error) {
      EXPECT_EQ(error.message(), std::u16string_view(u"Failed to load table: x"));
    }
  }
}

TEST(RuntimeAsyncOperation, OutOfMemoryEndsInErrorWithItsCode) {
  const auto operation = make_self<BoolOperation>();
  // A bad_alloc carries no hresult of its own, so the operation has to map the exception type to a
  // code.
  operation->fail(std::make_exception_ptr(std::bad_alloc()));
  EXPECT_EQ(StatusOf(operation), AsyncStatus::Error);
  EXPECT_EQ(ErrorCodeOf(operation), hr::out_of_memory);
  bool result = true;
  EXPECT_EQ(operation->GetResults(&result), hr::out_of_memory);
}

TEST(RuntimeAsyncOperation, HandlerAssignedWhileStartedRunsOnTheEndingThread) {
  const auto operation = make_self<BoolOperation>();
  HandlerLog log;
  ASSERT_EQ(operation->put_Completed(LoggingHandler<bool>(log).get()), hr::ok);
  EXPECT_EQ(log.calls.load(), 0);
  std::thread::id ender;
  std::thread([&] {
    // Written before fail and read after the join, so a plain variable is enough.
    ender = std::this_thread::get_id();
    operation->fail(Failure(hr::fail, u"x"));
  }).join();
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_EQ(log.status.load(), AsyncStatus::Error);
  EXPECT_EQ(log.thread.load(), ender);
}

// With the operation already ended, put_Completed calls the handler before it returns, on the
// assigning thread. The one handler slot stays used after that call, so a second assignment is
// refused and its handler never runs.
TEST(RuntimeAsyncOperation, HandlerAssignedAfterTheEndRunsAtOnceAndASecondIsRefused) {
  const auto operation = make_self<BoolOperation>();
  operation->complete(true);
  HandlerLog log, second;
  ASSERT_EQ(operation->put_Completed(LoggingHandler<bool>(log).get()), hr::ok);
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_EQ(log.status.load(), AsyncStatus::Completed);
  EXPECT_EQ(log.thread.load(), std::this_thread::get_id());
  EXPECT_EQ(operation->put_Completed(LoggingHandler<bool>(second).get()), hr::illegal_delegate_assignment);
  EXPECT_EQ(second.calls.load(), 0);
}

// The refused assignment must also leave the first handler in place: only that one is called at
// the end.
TEST(RuntimeAsyncOperation, SecondAssignmentIsRefusedWhileStartedToo) {
  const auto operation = make_self<BoolOperation>();
  HandlerLog first, second;
  ASSERT_EQ(operation->put_Completed(LoggingHandler<bool>(first).get()), hr::ok);
  EXPECT_EQ(operation->put_Completed(LoggingHandler<bool>(second).get()), hr::illegal_delegate_assignment);
  operation->complete(false);
  EXPECT_EQ(first.calls.load(), 1);
  EXPECT_EQ(second.calls.load(), 0);
}

// Cancel changes the visible status and makes GetResults return hr::canceled, but the handler is
// called only when the work reports its end. The value given to complete is then discarded and the
// status stays Canceled.
TEST(RuntimeAsyncOperation, CancelSetsCanceledAndStopsNothing) {
  const auto operation = make_self<StringOperation>();
  HandlerLog log;
  ASSERT_EQ(operation->put_Completed(LoggingHandler<HSTRING>(log).get()), hr::ok);
  ASSERT_EQ(operation->Cancel(), hr::ok);
  EXPECT_EQ(StatusOf(operation), AsyncStatus::Canceled);
  EXPECT_EQ(ErrorCodeOf(operation), hr::canceled);
  EXPECT_EQ(log.calls.load(), 0);  // the work has not ended yet
  HSTRING result = nullptr;
  EXPECT_EQ(operation->GetResults(&result), hr::canceled);

  operation->complete(hstring(u"dropped"));  // the work runs on to its end
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_EQ(log.status.load(), AsyncStatus::Canceled);
  EXPECT_EQ(operation->GetResults(&result), hr::canceled);
  EXPECT_EQ(result, nullptr);
}

// A failure outranks an earlier cancel: Canceled becomes Error with the failure's code, whereas a
// normal completion would have left it Canceled.
TEST(RuntimeAsyncOperation, WorkThatFailsAfterACancelEndsInError) {
  const auto operation = make_self<BoolOperation>();
  check_hresult(operation->Cancel());
  operation->fail(Failure(make_hresult(0x80040303), u"late failure"));
  EXPECT_EQ(StatusOf(operation), AsyncStatus::Error);
  EXPECT_EQ(ErrorCodeOf(operation), make_hresult(0x80040303));
}

TEST(RuntimeAsyncOperation, CancelAfterTheEndChangesNothing) {
  const auto completed = make_self<BoolOperation>();
  completed->complete(true);
  check_hresult(completed->Cancel());
  EXPECT_EQ(StatusOf(completed), AsyncStatus::Completed);

  const auto failed = make_self<BoolOperation>();
  failed->fail(Failure(hr::fail, u"x"));
  check_hresult(failed->Cancel());
  EXPECT_EQ(StatusOf(failed), AsyncStatus::Error);
  EXPECT_EQ(ErrorCodeOf(failed), hr::fail);
}

// The calling thread's error information names the last failure it saw; a
// cancel request that changes nothing must not replace it.
hresult ThreadErrorCodeAfter(const std::function<void()>& action) {
  const hstring earlier(u"an earlier failure");
  originate_error(make_hresult(0x80070005), earlier.get(), nullptr);
  action();
  com_ptr<IRestrictedErrorInfo> info;
  take_error_info(info.put());
  return info ? error_info_code(info.get()) : hr::ok;
}

// Three cancels without effect (after completion, after failure, after an earlier cancel) must
// leave the marker 0x80070005. Only the cancel of a started operation puts hr::canceled in its
// place.
TEST(RuntimeAsyncOperation, CancelOriginatesOnlyWhenItTakesEffect) {
  const auto completed = make_self<BoolOperation>();
  completed->complete(true);
  EXPECT_EQ(ThreadErrorCodeAfter([&] { check_hresult(completed->Cancel()); }), make_hresult(0x80070005));

  const auto failed = make_self<BoolOperation>();
  failed->fail(Failure(hr::fail, u"x"));
  EXPECT_EQ(ThreadErrorCodeAfter([&] { check_hresult(failed->Cancel()); }), make_hresult(0x80070005));

  const auto cancelled = make_self<BoolOperation>();
  // The first cancel runs outside the helper, so only the repeated one is measured.
  check_hresult(cancelled->Cancel());
  EXPECT_EQ(ThreadErrorCodeAfter([&] { check_hresult(cancelled->Cancel()); }), make_hresult(0x80070005));

  const auto started = make_self<BoolOperation>();
  EXPECT_EQ(ThreadErrorCodeAfter([&] { check_hresult(started->Cancel()); }), hr::canceled);
  EXPECT_EQ(StatusOf(started), AsyncStatus::Canceled);
}

TEST(RuntimeAsyncOperation, CloseIsRefusedWhileStarted) {
  const auto operation = make_self<BoolOperation>();
  EXPECT_EQ(operation->Close(), hr::illegal_state_change);
  operation->complete(true);
  EXPECT_EQ(operation->Close(), hr::ok);
}

// A status other than Started is not enough to allow Close; the work must have ended. Closing at
// the cancel would come before the handler has been called.
TEST(RuntimeAsyncOperation, CancelledOperationCannotBeClosedBeforeItsWorkEnds) {
  const auto operation = make_self<BoolOperation>();
  HandlerLog log;
  ASSERT_EQ(operation->put_Completed(LoggingHandler<bool>(log).get()), hr::ok);
  check_hresult(operation->Cancel());
  EXPECT_EQ(operation->Close(), hr::illegal_state_change);
  operation->complete(true);  // the work ends: its waiter must still hear of it
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_EQ(log.status.load(), AsyncStatus::Canceled);
  EXPECT_EQ(operation->Close(), hr::ok);
}

TEST(RuntimeAsyncOperation, AnswersBothInterfacesAndIsAgile) {
  const auto operation = make_self<BoolOperation>();
  EXPECT_TRUE(operation.try_as<IAsyncInfo>());
  EXPECT_TRUE(operation.try_as<IAsyncOperation<bool>>());
  // Each result type has an interface of its own, so an operation on bool must not answer for the
  // one on HSTRING.
  EXPECT_FALSE(operation.try_as<IAsyncOperation<HSTRING>>());
  EXPECT_TRUE(operation.try_as<IAgileObject>());
  std::uint32_t first = 0, second = 0;
  check_hresult(operation->get_Id(&first));
  check_hresult(make_self<BoolOperation>()->get_Id(&second));
  EXPECT_NE(first, second);
}

// --- consumer side ---

TEST(RuntimeAsyncResult, GetWaitsForTheEndOnAnotherThread) {
  const auto operation = make_self<StringOperation>();
  const async_result<hstring> result(operation.as<IAsyncOperation<HSTRING>>());
  std::thread ender([&] {
    // Only makes it likelier that get is already waiting when the end comes; the test must pass in
    // either order.
    std::this_thread::yield();
    operation->complete(hstring(u"done"));
  });
  EXPECT_EQ(result.get(), std::u16string_view(u"done"));
  ender.join();
}

TEST(RuntimeAsyncResult, GetThrowsTheFailureWithItsMessage) {
  const auto operation = make_self<BoolOperation>();
  operation->fail(Failure(make_hresult(0x80040202), u"Invalid argument error: buffer is empty"));
  const async_result<bool> result(operation.as<IAsyncOperation<bool>>());
  try {
    result.get();
    // Reached only if get returns instead of throwing. FAIL records the failure and returns from
    // the test, so the catch block is not involved.
    FAIL();
  } catch (const hresult_error& error) {
    EXPECT_EQ(error.code(), make_hresult(0x80040202));
    EXPECT_EQ(error.message(), std::u16string_view(u"Invalid argument error: buffer is empty"));
  }
}

// A coroutine that starts at once and keeps its frame until destroyed.
struct Eager {
  struct promise_type {
    // The handle is the only link to the frame; the Eager that receives it must destroy it.
    Eager get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    // The body runs inside the call itself, up to the first co_await that really suspends.
    std::suspend_never initial_suspend() noexcept { return {}; }
    // Suspending at the end keeps the frame alive for ~Eager. If the coroutine ran off its end,
    // the frame would free itself and the later destroy would hit freed memory.
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // A failed operation awaited in such a coroutine would end the process, so these tests await
    // successful ones only.
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
  ~Eager() {
    if (handle) handle.destroy();
  }
};

// The result is taken by value and so lives in the coroutine frame across the suspension. The
// three references point at the caller's locals, which must outlive the coroutine; the tests
// declare them ahead of it.
Eager AwaitText(async_result<hstring> result, hstring& text, std::thread::id& resumedOn, std::atomic<bool>& done) {
  text = co_await result;
  resumedOn = std::this_thread::get_id();
  // Set last, so done implies that the text and the thread id have been written.
  done = true;
}

TEST(RuntimeAsyncResult, CoAwaitResumesOnTheEndingThread) {
  const auto operation = make_self<StringOperation>();
  hstring text;
  std::thread::id resumedOn;
  std::atomic<bool> done{false};
  Eager coroutine = AwaitText(async_result<hstring>(operation.as<IAsyncOperation<HSTRING>>()), text, resumedOn, done);
  // The call returned with the coroutine suspended at its co_await, as the operation has not
  // ended.
  EXPECT_FALSE(done.load());
  std::thread::id ender;
  // complete resumes the coroutine on this thread, so its body has finished by the time of the
  // join, which also makes the non-atomic text and resumedOn readable.
  std::thread([&] {
    ender = std::this_thread::get_id();
    operation->complete(hstring(u"later"));
  }).join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(text, std::u16string_view(u"later"));
  EXPECT_EQ(resumedOn, ender);
}

// With the result already there, the whole body runs within the call to AwaitText, so done is true
// on return and no other thread takes part.
TEST(RuntimeAsyncResult, CoAwaitOnAnEndedOperationContinuesAtOnce) {
  const auto operation = make_self<StringOperation>();
  operation->complete(hstring(u"ready"));
  hstring text;
  std::thread::id resumedOn;
  std::atomic<bool> done{false};
  Eager coroutine = AwaitText(async_result<hstring>(operation.as<IAsyncOperation<HSTRING>>()), text, resumedOn, done);
  EXPECT_TRUE(done.load());
  EXPECT_EQ(text, std::u16string_view(u"ready"));
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

}  // namespace
