#include "ombrel/runtime/ErrorInfo.h"

#include <new>
#include <utility>

#include "ombrel/runtime/Implements.h"

namespace ombrel {
namespace {

// Immutable once made, so it may be shared between threads.
class error_record final : public implements<error_record, IRestrictedErrorInfo> {
 public:
  error_record(hresult code, HSTRING message) noexcept : code_(code), message_(message) {}
  ~error_record() override { delete_string(message_); }

  hresult GetErrorCode(hresult* code) noexcept override {
    if (!code) return hr::pointer;
    *code = code_;
    return hr::ok;
  }
  hresult GetErrorMessage(HSTRING* message) noexcept override { return duplicate_string(message_, message); }

 private:
  const hresult code_;
  const HSTRING message_;
};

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

hresult create_error_info(hresult code, HSTRING message, IRestrictedErrorInfo** info) noexcept {
  if (!info) return hr::pointer;
  *info = nullptr;
  HSTRING copy = nullptr;
  duplicate_string(message, &copy);
  auto* record = new (std::nothrow) error_record(code, copy);
  if (!record) {
    delete_string(copy);
    return hr::out_of_memory;
  }
  *info = record;
  return hr::ok;
}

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
