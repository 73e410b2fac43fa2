// The process thread pool: worker threads sized to the machine, started on
// first use. Each work item runs once, on one worker.
#pragma once

#include <type_traits>
#include <utility>

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/Implements.h"

namespace ombrel {

struct IWorkItemHandler : IUnknown {
  static constexpr guid iid{0x7279685a, 0x06ac, 0x515f, {0xaf, 0xb9, 0x0f, 0xd5, 0xfc, 0xd0, 0xfe, 0x4b}};
  virtual hresult Invoke() noexcept = 0;

 protected:
  ~IWorkItemHandler() = default;
};

// Queues one work item; the pool holds a reference to it until it has run. A
// refused item is reported as a failure code and never runs: out_of_memory
// when the queue cannot grow or no worker can be started, illegal_method_call
// once the pool has been shut down.
OMBREL_RUNTIME_API hresult run_on_thread_pool(IWorkItemHandler* work) noexcept;

// Lets running items finish, joins the workers, and refuses every later item.
// Items still queued are released without running.
OMBREL_RUNTIME_API void shut_down_thread_pool() noexcept;

template <class Function>
class work_item final : public implements<work_item<Function>, IWorkItemHandler> {
 public:
  explicit work_item(Function function) : function_(std::move(function)) {}
  hresult Invoke() noexcept override {
    try {
      function_();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

 private:
  Function function_;
};

// Queues a callable as one work item.
template <class Function>
hresult queue_work_item(Function&& function) noexcept {
  try {
    auto work = make_self<work_item<std::decay_t<Function>>>(std::forward<Function>(function));
    return run_on_thread_pool(work.get());
  } catch (...) {
    return to_hresult();
  }
}

}  // namespace ombrel
