// The completion handler behind sorvane_*_async: it reads the operation's
// outcome and hands it to the caller's function, exactly once. It counts as a
// running completion from the start of its call until its memory is freed,
// both on the thread that calls it. In a child made by fork() after the
// handler, it calls nothing and counts nothing: the caller's function belongs
// to the parent's operation.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>

#include "ombrel/runtime/Async.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/Utf.h"
#include "capi/RunningCompletions.h"
#include "sorvane/sorvane.h"

namespace sorvane::capi {

// The message that the callee recorded on this thread for `code`; "" when none.
inline std::string RecordedMessage(ombrel::hresult code) noexcept {
  try {
    const ombrel::hresult_error error(code, ombrel::take_thread_error_info);
    return ombrel::to_string(error.message().view());
  } catch (...) {
    return {};
  }
}

template <class Result>
class CompletionHandler final
    : public ombrel::implements<CompletionHandler<Result>, ombrel::IAsyncOperationCompletedHandler<Result>> {
 public:
  CompletionHandler(sorvane_completion completion, void* context) noexcept
      : completion_(completion), context_(context) {}

  // The operation calls it once, holding a reference of its own for the call
  // and releasing it after, or holding none (assigned after the end). The
  // starting call handed its reference over to this call, which drops it
  // last: the handler is freed on this thread, not on the starting one.
  ombrel::hresult Invoke(ombrel::IAsyncOperation<Result>* operation, ombrel::AsyncStatus) noexcept override {
    if (generation_ == ForkGeneration()) {
      counted_ = true;
      CompletionBegins();
      Deliver(operation);
    }
    this->Release();  // may free the handler: nothing of it is used after
    return ombrel::hr::ok;
  }

  // The last release: destroys and frees the handler, and only then ends its
  // count, so that a counted completion covers every free of its own. What is
  // left of this library's code on the thread is the return out of the
  // release; the library stays mapped after dlclose for that.
  static void operator delete(CompletionHandler* handler, std::destroying_delete_t) noexcept {
    const bool counted = handler->counted_;
    handler->CompletionHandler::~CompletionHandler();
    ::operator delete(static_cast<void*>(handler));
    if (counted) CompletionEnded();
  }

 private:
  // Hands the operation's outcome to the caller's function.
  void Deliver(ombrel::IAsyncOperation<Result>* operation) noexcept {
    Result value{};
    const ombrel::hresult code = operation->GetResults(&value);
    if (ombrel::failed(code)) {
      const std::string message = RecordedMessage(code);
      Complete(code, message.c_str(), message.size());
    } else if constexpr (std::is_same_v<Result, ombrel::HSTRING>) {
      const ombrel::hstring text = ombrel::hstring::attach(value);
      std::string utf8;
      try {
        utf8 = ombrel::to_string(text.view());
      } catch (...) {
        Complete(ombrel::hr::out_of_memory, "", 0);
        return;
      }
      Complete(code, utf8.c_str(), utf8.size());
    } else {
      Complete(code, "", 0);
    }
  }

  void Complete(ombrel::hresult code, const char* text, std::size_t length) noexcept {
    completion_(context_, code, text, length);
  }

  sorvane_completion completion_;
  void* context_;
  const unsigned generation_ = ForkGeneration();
  // Written by the call, read by the last release (ordered by the reference count).
  bool counted_ = false;
};

}  // namespace sorvane::capi
