// Work items run on the platform's thread pool, one callback each. The first
// blocking wait inside a callback tells the pool that the callback may run
// long, so that it can start another thread for queued work.
#include "ombrel/runtime/ThreadPool.h"

#include "Platform.h"
#include "ombrel/runtime/ErrorInfo.h"

namespace ombrel {
namespace {

thread_local PTP_CALLBACK_INSTANCE current_callback = nullptr;
thread_local bool told_running_long = false;

void CALLBACK run_work_item(PTP_CALLBACK_INSTANCE instance, void* context) {
  auto* work = static_cast<IWorkItemHandler*>(context);
  current_callback = instance;
  told_running_long = false;
  set_error_info(nullptr);
  work->Invoke();
  set_error_info(nullptr);
  current_callback = nullptr;
  work->Release();
}

}  // namespace

// The pool holds the item's reference from submission until it has run; a
// refusal is the system's error for it.
hresult run_on_thread_pool(IWorkItemHandler* work) noexcept {
  if (!work) return hr::pointer;
  work->AddRef();
  if (TrySubmitThreadpoolCallback(&run_work_item, work, nullptr)) return hr::ok;
  const hresult refused = platform::last_error();
  work->Release();
  set_error_info(nullptr);
  return refused;
}

void begin_thread_pool_blocking_wait() noexcept {
  if (current_callback && !told_running_long) {
    told_running_long = true;
    CallbackMayRunLong(current_callback);
  }
}

void end_thread_pool_blocking_wait() noexcept {}

}  // namespace ombrel
