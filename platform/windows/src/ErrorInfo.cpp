// Error information is the platform's: failures are originated with
// RoOriginateLanguageException, and the thread's current information is its
// restricted error information. Where the platform does not implement that
// (Wine 8 answers GetRestrictedErrorInfo with E_NOTIMPL and aborts in
// SetRestrictedErrorInfo, which is therefore never called there), the
// runtime's own records travel as the thread's older error information
// (SetErrorInfo and GetErrorInfo).
#include "ombrel/runtime/ErrorInfo.h"

#include <atomic>

#include "Platform.h"
#include "ombrel/runtime/ComPtr.h"

extern "C" {
BOOL WINAPI RoOriginateLanguageException(HRESULT error, HSTRING message, ::IUnknown* language_exception);
HRESULT WINAPI GetRestrictedErrorInfo(ombrel::IRestrictedErrorInfo** info);
HRESULT WINAPI SetRestrictedErrorInfo(ombrel::IRestrictedErrorInfo* info);
}

namespace ombrel {
namespace {

enum class restricted_support { unknown, present, absent };
std::atomic<restricted_support> support{restricted_support::unknown};

// Takes the thread's restricted information (which also learns whether the
// platform has it); false when it has none, in which case `info` is null.
bool take_restricted(IRestrictedErrorInfo** info) noexcept {
  *info = nullptr;
  if (support.load(std::memory_order_acquire) == restricted_support::absent) return false;
  const hresult taken = GetRestrictedErrorInfo(info);
  if (taken == hr::not_implemented) {
    *info = nullptr;
    support.store(restricted_support::absent, std::memory_order_release);
    return false;
  }
  support.store(restricted_support::present, std::memory_order_release);
  if (failed(taken)) *info = nullptr;
  return true;
}

bool restricted_present() noexcept {
  if (support.load(std::memory_order_acquire) == restricted_support::unknown) {
    com_ptr<IRestrictedErrorInfo> discarded;  // about to be replaced anyway
    take_restricted(discarded.put());
  }
  return support.load(std::memory_order_acquire) == restricted_support::present;
}

void set_legacy(IRestrictedErrorInfo* info) noexcept {
  com_ptr<IErrorInfo> legacy;
  if (info) legacy = com_ptr<IRestrictedErrorInfo>(info).try_as<IErrorInfo>();
  SetErrorInfo(0, reinterpret_cast<::IErrorInfo*>(legacy.get()));
}

void take_legacy(IRestrictedErrorInfo** info) noexcept {
  *info = nullptr;
  ::IErrorInfo* legacy = nullptr;
  if (GetErrorInfo(0, &legacy) != S_OK || !legacy) return;
  // Only a record that knows its code can stand as the failure's information.
  legacy->QueryInterface(platform::iid(guid_of<IRestrictedErrorInfo>()), reinterpret_cast<void**>(info));
  legacy->Release();
}

}  // namespace

void set_error_info(IRestrictedErrorInfo* info) noexcept {
  if (restricted_present()) {
    SetRestrictedErrorInfo(info);
  } else {
    set_legacy(info);
  }
}

void take_error_info(IRestrictedErrorInfo** info) noexcept {
  if (!info) return;
  if (!take_restricted(info)) take_legacy(info);
}

// The platform makes the record where it can; the runtime's own stands in
// where it does not.
hresult originate_error(hresult code, HSTRING message, IRestrictedErrorInfo** info) noexcept {
  com_ptr<IRestrictedErrorInfo> record;
  RoOriginateLanguageException(code, message, nullptr);
  if (take_restricted(record.put()) && record && error_info_code(record.get()) != code) record = nullptr;
  if (!record) {
    const hresult made = create_error_info(code, message, record.put());
    if (failed(made)) return made;
  }
  set_error_info(record.get());
  if (info) *info = record.detach();
  return hr::ok;
}

}  // namespace ombrel
