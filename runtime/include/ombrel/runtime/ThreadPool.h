// The process thread pool. Each work item runs once, on one worker. Items may
// block (on other operations, say): a worker is added whenever an item is
// queued and no worker is free, up to max_thread_pool_workers, and a worker
// that has found nothing to do for thread_pool_idle_timeout leaves.
//
// A worker out of work first waits awake for a moment (at most 50 us, one
// worker at a time) where that pays: its thread may run on more than one
// processor and on more than the pool's other awake threads, and most of
// its recent such waits ended with an item, on a processor kept to itself.
// The next item then starts without a wake-up; otherwise the worker sleeps
// at once, as a worker that waits longer does.
//
// The pool keeps no item that no worker could ever run. A worker is free when
// it waits for work or has just been started, and can become free when its
// item ends, unless the item waits in a blocking wait the pool knows of
// (thread_pool_blocking_wait, as async_result::get() does): that wait may be
// for queued work itself. An item for which no worker is free, none runs
// without such a wait and none can be started (the cap reached, or the system
// refusing a thread) is refused with out_of_memory: at queueing, or, if it was
// queued while a worker could still become free, when the last such worker
// enters a blocking wait.
#pragma once

#include <chrono>
#include <type_traits>
#include <utility>

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/Implements.h"

namespace ombrel {

inline constexpr unsigned max_thread_pool_workers = 512;
inline constexpr std::chrono::seconds thread_pool_idle_timeout{5};

struct IWorkItemHandler : IUnknown {
  static constexpr guid iid{0x7279685a, 0x06ac, 0x515f, {0xaf, 0xb9, 0x0f, 0xd5, 0xfc, 0xd0, 0xfe, 0x4b}};
  virtual hresult Invoke() noexcept = 0;

 protected:
  ~IWorkItemHandler() = default;
};

// Optional on a work item: told, in place of running, that the pool accepted
// the item but will not run it, so the work's owner can end what waits on it.
// An item without it is released unrun.
struct IWorkItemRefusal : IUnknown {
  static constexpr guid iid{0x9de05964, 0xb816, 0x58f8, {0xa7, 0xe1, 0xf8, 0x36, 0x4f, 0x6b, 0x84, 0x82}};
  // `code` is illegal_method_call when the pool was shut down first (the
  // calling thread's error information carries the pool's message), and
  // out_of_memory, with no message, when every worker that could run it came
  // to wait in a blocking wait and no other could be started.
  virtual void Refuse(hresult code) noexcept = 0;

 protected:
  ~IWorkItemRefusal() = default;
};

// Queues one work item; the pool holds a reference to it until it has run or
// been refused. A refused item is reported as a failure code, is not kept and
// never runs: out_of_memory when the queue cannot grow, or when no worker is
// free, none can become free and none can be started; illegal_method_call
// once the pool has been shut down.
OMBREL_RUNTIME_API hresult run_on_thread_pool(IWorkItemHandler* work) noexcept;

// Refuses every later item, ends every queued one (IWorkItemRefusal::Refuse,
// on this thread or a worker), lets running items finish and joins the
// workers. Called from a work item, it returns while that item still runs.
// The Linux runtime's: the platform's pool on Windows is never shut down.
OMBREL_RUNTIME_API void shut_down_thread_pool() noexcept;

// On a worker of the pool, marks the calling thread, from begin to end, as
// waiting for something that work of the pool may have to deliver; elsewhere
// they do nothing. Nested waits count once. Entering the outermost wait, the
// worker starts another if queued work needs one and none could become free,
// and when it cannot, refuses that work with out_of_memory, on this thread,
// before it waits.
OMBREL_RUNTIME_API void begin_thread_pool_blocking_wait() noexcept;
OMBREL_RUNTIME_API void end_thread_pool_blocking_wait() noexcept;

class thread_pool_blocking_wait {
 public:
  thread_pool_blocking_wait() noexcept { begin_thread_pool_blocking_wait(); }
  ~thread_pool_blocking_wait() { end_thread_pool_blocking_wait(); }
  thread_pool_blocking_wait(const thread_pool_blocking_wait&) = delete;
  thread_pool_blocking_wait& operator=(const thread_pool_blocking_wait&) = delete;
};

// Runs a work item's callable; what it throws becomes the item's result code.
template <class Function>
hresult invoke_work(Function& function) noexcept {
  try {
    function();
    return hr::ok;
  } catch (...) {
    return to_hresult();
  }
}

template <class Function>
class work_item final : public implements<work_item<Function>, IWorkItemHandler> {
 public:
  explicit work_item(Function function) : function_(std::move(function)) {}
  hresult Invoke() noexcept override { return invoke_work(function_); }

 private:
  Function function_;
};

// A work item that calls `refused(code)` if the pool never runs it.
template <class Function, class Refused>
class refusable_work_item final
    : public implements<refusable_work_item<Function, Refused>, IWorkItemHandler, IWorkItemRefusal> {
 public:
  refusable_work_item(Function function, Refused refused)
      : function_(std::move(function)), refused_(std::move(refused)) {}
  hresult Invoke() noexcept override { return invoke_work(function_); }
  void Refuse(hresult code) noexcept override {
    static_assert(std::is_nothrow_invocable_v<Refused&, hresult>, "a refusal handler may not throw");
    refused_(code);
  }

 private:
  Function function_;
  Refused refused_;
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

// Queues a callable; `refused(code)` (noexcept) runs in its place if the pool
// accepts the item and is shut down before running it. A refusal at queueing
// is returned, as above, and does not call `refused`.
template <class Function, class Refused>
hresult queue_work_item(Function&& function, Refused&& refused) noexcept {
  try {
    auto work = make_self<refusable_work_item<std::decay_t<Function>, std::decay_t<Refused>>>(
        std::forward<Function>(function), std::forward<Refused>(refused));
    return run_on_thread_pool(work.get());
  } catch (...) {
    return to_hresult();
  }
}

}  // namespace ombrel
