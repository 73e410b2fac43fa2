// async_result<T>: the consumer's handle on an IAsyncOperation. Wait for it
// with get() or co_await; both throw the operation's failure as hresult_error
// (or std::bad_alloc), with the message its producer recorded.
//
//   ombrel::async_result<bool> prepared = sorvane.PrepareAsync(table);
//   bool ok = prepared.get();             // blocks this thread
//   ombrel::hstring text = co_await sorvane.EncryptAsync(data);
//
// Each operation takes one completion handler, so wait on it once, in one way.
// A blocking wait made before the operation starts allocates nothing once it
// has started, so it never gives up on work that may still read what the
// caller lent it:
//
//   ombrel::blocking_wait<ombrel::hstring> wait;
//   ombrel::hstring text = wait.get(sorvane.EncryptAsync(lent));
#pragma once

#include <atomic>
#include <coroutine>
#include <type_traits>
#include <utility>

#include "ombrel/runtime/Async.h"
#include "ombrel/runtime/CompletionSignal.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/ThreadPool.h"

namespace ombrel {

// The ABI type behind a projected result type.
template <class T>
struct abi_result {
  using type = T;
};
template <>
struct abi_result<hstring> {
  using type = HSTRING;
};
template <class T>
using abi_result_t = typename abi_result<T>::type;

// A completion handler that calls `function(status)`.
template <class Result, class Function>
class completed_handler final
    : public implements<completed_handler<Result, Function>, IAsyncOperationCompletedHandler<Result>> {
 public:
  explicit completed_handler(Function function) : function_(std::move(function)) {}
  hresult Invoke(IAsyncOperation<Result>*, AsyncStatus status) noexcept override {
    try {
      function_(status);
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

 private:
  Function function_;
};

// The handler through which a blocking wait learns of the end.
template <class Result>
class blocking_completion final
    : public implements<blocking_completion<Result>, IAsyncOperationCompletedHandler<Result>> {
 public:
  hresult Invoke(IAsyncOperation<Result>*, AsyncStatus) noexcept override {
    ended_.set();
    return hr::ok;
  }
  void wait() noexcept { ended_.wait(); }

 private:
  completion_signal ended_;
};

template <class T>
class async_result;

// What async_result::get() needs to wait, made ahead: once the operation has
// started, waiting with it allocates nothing, so a caller that made it first
// never gives up (out of memory) while the work may still read what it lent.
// For one operation.
template <class T>
class blocking_wait {
 public:
  blocking_wait() : completion_(make_self<blocking_completion<abi_result_t<T>>>()) {}

  // Blocks the calling thread until `operation` ends, then gives its result.
  T get(const async_result<T>& operation) {
    {
      const thread_pool_blocking_wait blocked;
      check_hresult(operation.abi()->put_Completed(completion_.get()));
      completion_->wait();
    }
    return operation.results();
  }

 private:
  com_ptr<blocking_completion<abi_result_t<T>>> completion_;
};

template <class T>
class async_result {
 public:
  using abi_type = IAsyncOperation<abi_result_t<T>>;

  async_result() noexcept = default;
  explicit async_result(com_ptr<abi_type> operation) noexcept : operation_(std::move(operation)) {}

  abi_type* abi() const noexcept { return operation_.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(operation_); }

  AsyncStatus status() const {
    AsyncStatus value{};
    check_hresult(info()->get_Status(&value));
    return value;
  }
  hresult error_code() const {
    hresult value{};
    check_hresult(info()->get_ErrorCode(&value));
    return value;
  }
  std::uint32_t id() const {
    std::uint32_t value{};
    check_hresult(info()->get_Id(&value));
    return value;
  }
  // A request only: work under way runs to its end.
  void cancel() const { check_hresult(info()->Cancel()); }

  // Calls `function(AsyncStatus)` when the operation ends, at once if it has.
  template <class Function>
  void completed(Function function) const {
    auto handler = make_self<completed_handler<abi_result_t<T>, Function>>(std::move(function));
    check_hresult(operation_->put_Completed(handler.get()));
  }

  // The result now; throws illegal_method_call while Started.
  T results() const {
    abi_result_t<T> value{};
    check_hresult(operation_->GetResults(&value));
    if constexpr (std::is_same_v<T, hstring>) {
      return hstring::attach(value);
    } else {
      return value;
    }
  }

  // Blocks the calling thread until the operation ends, then gives its result.
  // On a pool thread the pool is told of the wait first: work that no thread
  // of the pool can then run is refused (its operation ends) in place of
  // waiting for ever.
  T get() const { return blocking_wait<T>().get(*this); }

  struct awaiter {
    const async_result* operation;
    std::atomic<bool> handed_over{false};

    bool await_ready() const noexcept { return false; }
    // Whichever of the handler and this function comes second resumes.
    bool await_suspend(std::coroutine_handle<> waiting) {
      operation->completed([this, waiting](AsyncStatus) {
        if (handed_over.exchange(true, std::memory_order_acq_rel)) waiting.resume();
      });
      return !handed_over.exchange(true, std::memory_order_acq_rel);
    }
    T await_resume() const { return operation->results(); }
  };
  awaiter operator co_await() const& noexcept { return awaiter{this}; }

 private:
  com_ptr<IAsyncInfo> info() const { return operation_.template as<IAsyncInfo>(); }

  com_ptr<abi_type> operation_;
};

}  // namespace ombrel
