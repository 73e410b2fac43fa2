#include "ombrel/runtime/ErrorInfo.h"

#include <new>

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

thread_local com_ptr<IRestrictedErrorInfo> current_error_info;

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

void set_error_info(IRestrictedErrorInfo* info) noexcept { current_error_info = com_ptr<IRestrictedErrorInfo>(info); }

void take_error_info(IRestrictedErrorInfo** info) noexcept {
  if (info) *info = current_error_info.detach();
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
