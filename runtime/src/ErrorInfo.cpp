#include "ombrel/runtime/ErrorInfo.h"

#include <utility>

#include "ombrel/runtime/ComPtr.h"

namespace ombrel {
namespace {

// The thread's current record, owned through a plain pointer that outlives
// every thread_local object: on the main thread, static destructors (the
// thread pool's, which refuses queued work) run after those are destroyed.
// The guard releases the record when the thread ends; nothing set after that
// is kept.
thread_local IRestrictedErrorInfo* current_error_info = nullptr;
thread_local bool thread_ended = false;

struct release_at_thread_end {
  void arm() noexcept {}
  ~release_at_thread_end() {
    thread_ended = true;
    if (IRestrictedErrorInfo* info = std::exchange(current_error_info, nullptr)) info->Release();
  }
};
thread_local release_at_thread_end thread_end_guard;

}  // namespace

void set_error_info(IRestrictedErrorInfo* info) noexcept {
  if (thread_ended) info = nullptr;
  else thread_end_guard.arm();  // first use on this thread: the guard's release is due at its end
  if (info) info->AddRef();
  if (IRestrictedErrorInfo* old = std::exchange(current_error_info, info)) old->Release();
}

void take_error_info(IRestrictedErrorInfo** info) noexcept {
  if (info) *info = std::exchange(current_error_info, nullptr);
}

hresult originate_error(hresult code, HSTRING message, IRestrictedErrorInfo** info) noexcept {
  com_ptr<IRestrictedErrorInfo> record;
  const hresult made = create_error_info(code, message, record.put());
  if (failed(made)) return made;
  set_error_info(record.get());
  if (info) *info = record.detach();
  return hr::ok;
}

}  // namespace ombrel
