// async_operation<Result>: the producer's side of an asynchronous operation.
//
// Status Started, then exactly one of Completed, Error and Canceled. A cancel
// request while Started sets Canceled and stores the cancellation error; the
// work runs on regardless, and when it ends the operation ends: the result of
// a cancelled operation is dropped, a failure turns Canceled into Error. The
// completion handler is called once, with the final status, on the thread
// that ends the operation (or at once on the thread that assigns it after the
// end), never under the operation's lock. There are no apartments here, so a
// handler that is not agile is called directly too.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "ombrel/runtime/Async.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Implements.h"

namespace ombrel {

template <class Result>
struct async_result_storage {
  using type = Result;
  static void give(type& stored, Result* out) noexcept { *out = stored; }
};

// The text goes to the first caller; later callers get the empty string.
template <>
struct async_result_storage<HSTRING> {
  using type = hstring;
  static void give(type& stored, HSTRING* out) noexcept { *out = stored.detach(); }
};

inline std::uint32_t next_async_id() noexcept {
  static constinit std::atomic<std::uint32_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

template <class Result>
class async_operation final
    : public implements<async_operation<Result>, IAsyncOperation<Result>, IAsyncInfo> {
 public:
  using result_type = typename async_result_storage<Result>::type;
  using handler_type = IAsyncOperationCompletedHandler<Result>;
  static constexpr std::u16string_view runtime_class_name = async_traits<Result>::operation_name;

  // --- producer side ---

  bool cancel_requested() const noexcept {
    std::lock_guard guard(lock_);
    return status_ == AsyncStatus::Canceled;
  }

  // Keeps `object` alive for as long as the operation exists.
  void attach(com_ptr<IUnknown> object) noexcept {
    std::lock_guard guard(lock_);
    attached_ = std::move(object);
  }

  // Ends the operation with its result (dropped if a cancel came first).
  void complete(result_type result) noexcept {
    com_ptr<handler_type> handler;
    AsyncStatus final_status;
    {
      std::lock_guard guard(lock_);
      if (ended_) return;
      ended_ = true;
      if (status_ == AsyncStatus::Started) {
        status_ = AsyncStatus::Completed;
        result_ = std::move(result);
      }
      final_status = status_;
      handler = std::move(handler_);
    }
    notify(handler, final_status);
  }

  // Ends the operation with the exception that stopped its work: Canceled for
  // the cancellation error, Error otherwise.
  void fail(std::exception_ptr error) noexcept {
    const hresult code = hresult_of(error);
    com_ptr<handler_type> handler;
    AsyncStatus final_status;
    {
      std::lock_guard guard(lock_);
      if (ended_) return;
      ended_ = true;
      status_ = code == hr::canceled ? AsyncStatus::Canceled : AsyncStatus::Error;
      error_ = std::move(error);
      error_code_ = code;
      final_status = status_;
      handler = std::move(handler_);
    }
    notify(handler, final_status);
  }

  // --- IAsyncOperation ---

  hresult put_Completed(handler_type* handler) noexcept override {
    AsyncStatus final_status;
    {
      std::lock_guard guard(lock_);
      if (handler_assigned_) return hr::illegal_delegate_assignment;
      handler_assigned_ = true;
      if (!ended_) {
        handler_ = com_ptr<handler_type>(handler);
        return hr::ok;
      }
      final_status = status_;
    }
    if (handler) handler->Invoke(this, final_status);
    return hr::ok;
  }

  hresult get_Completed(handler_type** handler) noexcept override {
    if (!handler) return hr::pointer;
    std::lock_guard guard(lock_);
    handler_.copy_to(handler);
    return hr::ok;
  }

  hresult GetResults(Result* results) noexcept override {
    if (!results) return hr::pointer;
    std::exception_ptr error;
    {
      std::lock_guard guard(lock_);
      switch (status_) {
        case AsyncStatus::Started:
          *results = Result{};
          return hr::illegal_method_call;
        case AsyncStatus::Completed:
          async_result_storage<Result>::give(result_, results);
          return hr::ok;
        case AsyncStatus::Canceled:
        case AsyncStatus::Error:
          error = error_;
          break;
      }
    }
    *results = Result{};
    try {
      std::rethrow_exception(error);
    } catch (...) {
      return to_hresult();
    }
  }

  // --- IAsyncInfo ---

  hresult get_Id(std::uint32_t* id) noexcept override {
    if (!id) return hr::pointer;
    *id = id_;
    return hr::ok;
  }

  hresult get_Status(AsyncStatus* status) noexcept override {
    if (!status) return hr::pointer;
    std::lock_guard guard(lock_);
    *status = status_;
    return hr::ok;
  }

  hresult get_ErrorCode(hresult* code) noexcept override {
    if (!code) return hr::pointer;
    std::lock_guard guard(lock_);
    *code = error_code_;
    return hr::ok;
  }

  // Originates the cancellation error only when the request takes effect, so
  // a request that changes nothing leaves the thread's error information.
  hresult Cancel() noexcept override {
    try {
      std::lock_guard guard(lock_);
      if (status_ == AsyncStatus::Started) {
        error_ = std::make_exception_ptr(hresult_error(hr::canceled));
        status_ = AsyncStatus::Canceled;
        error_code_ = hr::canceled;
      }
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult Close() noexcept override {
    com_ptr<handler_type> handler;
    {
      std::lock_guard guard(lock_);
      // A cancelled operation still owes its handler the call at the end of
      // its work: it may not be closed before then.
      if (!ended_) return hr::illegal_state_change;
      handler = std::move(handler_);
    }
    return hr::ok;
  }

 private:
  void notify(const com_ptr<handler_type>& handler, AsyncStatus final_status) noexcept {
    if (handler) handler->Invoke(this, final_status);
  }

  mutable std::mutex lock_;
  AsyncStatus status_ = AsyncStatus::Started;
  bool ended_ = false;
  bool handler_assigned_ = false;
  result_type result_{};
  std::exception_ptr error_;
  hresult error_code_ = hr::ok;
  com_ptr<handler_type> handler_;
  com_ptr<IUnknown> attached_;
  const std::uint32_t id_ = next_async_id();
};

}  // namespace ombrel
