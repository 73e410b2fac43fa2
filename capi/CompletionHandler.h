// The completion handler behind sorvane_*_async and sorvane_*_queued: it
// reads the operation's outcome and hands it to its sink, exactly once: the
// caller's function, or the caller's queue (it writes the text or message
// into the sink's Text(), then calls its Complete). It counts as a running
// completion from the start of its call until its memory is freed, both on
// the thread that calls it. In a child made by fork() after the handler, it
// hands nothing over and counts nothing: the sink belongs to the parent's
// operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "ombrel/runtime/Async.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/Utf.h"
#include "capi/OutcomeQueue.h"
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

// Calls the caller's completion function on the thread that ends the operation.
class FunctionSink {
 public:
  FunctionSink(sorvane_completion completion, void* context) noexcept : completion_(completion), context_(context) {}
  std::string& Text() noexcept { return text_; }
  void Complete(ombrel::hresult code) noexcept { completion_(context_, code, text_.c_str(), text_.size()); }

 private:
  sorvane_completion completion_;
  void* context_;
  std::string text_;
};

// Adds the outcome to the caller's queue. Its place there, with room for a
// text of `text_size` bytes, is made with the sink, before the operation
// starts, so that adding cannot fail and the pool's thread only fills it in.
// The sink holds the queue until the handler is freed.
class QueueSink {
 public:
  QueueSink(sorvane_queue& queue, std::uint64_t token, std::size_t text_size = 0)
      : outcome_(queue.NewOutcome(token, text_size)), queue_(&queue) {
    queue.AddRef();
  }
  QueueSink(QueueSink&& other) noexcept
      : outcome_(std::move(other.outcome_)), queue_(std::exchange(other.queue_, nullptr)) {}
  QueueSink& operator=(QueueSink&&) = delete;
  ~QueueSink() {
    if (queue_) queue_->Release();
  }

  std::string& Text() noexcept { return outcome_->text; }
  void Complete(ombrel::hresult code) noexcept {
    outcome_->code = code;
    queue_->Add(std::move(outcome_));
  }

 private:
  std::unique_ptr<Outcome> outcome_;
  sorvane_queue* queue_;
};

template <class Result, class Sink>
class CompletionHandler final
    : public ombrel::implements<CompletionHandler<Result, Sink>, ombrel::IAsyncOperationCompletedHandler<Result>> {
 public:
  explicit CompletionHandler(Sink sink) noexcept : sink_(std::move(sink)) {}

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
  // Hands the operation's outcome to the sink.
  void Deliver(ombrel::IAsyncOperation<Result>* operation) noexcept {
    Result value{};
    ombrel::hresult code = operation->GetResults(&value);
    if (ombrel::failed(code)) {
      sink_.Text() = RecordedMessage(code);
    } else if constexpr (std::is_same_v<Result, ombrel::HSTRING>) {
      const ombrel::hstring text = ombrel::hstring::attach(value);
      try {
        AssignUtf8(text.view(), sink_.Text());
      } catch (...) {
        code = ombrel::hr::out_of_memory;
        sink_.Text().clear();
      }
    }
    sink_.Complete(code);
  }

  Sink sink_;
  const unsigned generation_ = ForkGeneration();
  // Written by the call, read by the last release (ordered by the reference count).
  bool counted_ = false;
};

}  // namespace sorvane::capi
