// The completion handler behind sorvane_*_async: it reads the operation's
// outcome and hands it to the caller's function, exactly once.
#pragma once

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

  ombrel::hresult Invoke(ombrel::IAsyncOperation<Result>* operation, ombrel::AsyncStatus) noexcept override {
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

 private:
  void Complete(ombrel::hresult code, const char* text, std::size_t length) noexcept {
    const RunningCompletion running;
    completion_(context_, code, text, length);
  }

  sorvane_completion completion_;
  void* context_;
};

}  // namespace sorvane::capi
