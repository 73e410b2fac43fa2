// The completion handler behind sorvane_*_async: it reads the operation's
// outcome and hands it to the caller's function, exactly once. It counts as a
// running completion from the start of its call until its memory is freed, on
// whichever thread drops the last reference to it.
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
#include "capi/Utf8Text.h"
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

  // The operation calls it once; the reference it holds is released after it.
  ombrel::hresult Invoke(ombrel::IAsyncOperation<Result>* operation, ombrel::AsyncStatus) noexcept override {
    if (!counted_) {
      counted_ = true;
      CompletionBegins();
    }
    Result value{};
    const ombrel::hresult code = operation->GetResults(&value);
    if (ombrel::failed(code)) {
      const std::string message = RecordedMessage(code);
      Complete(code, message.c_str(), message.size());
    } else if constexpr (std::is_same_v<Result, ombrel::HSTRING>) {
      const ombrel::hstring text = ombrel::hstring::attach(value);
      std::string utf8;
      try {
        utf8.resize(Utf8Length(text.view()));
        WriteUtf8(text.view(), utf8.data(), utf8.size());
      } catch (...) {
        Complete(ombrel::hr::out_of_memory, "", 0);
        return ombrel::hr::ok;
      }
      Complete(code, utf8.c_str(), utf8.size());
    } else {
      Complete(code, "", 0);
    }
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
  void Complete(ombrel::hresult code, const char* text, std::size_t length) noexcept {
    completion_(context_, code, text, length);
  }

  sorvane_completion completion_;
  void* context_;
  // Written by the call, read by the last release (ordered by the reference count).
  bool counted_ = false;
};

}  // namespace sorvane::capi
