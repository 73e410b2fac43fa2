// Test doubles of the platform classes that Wine 8 lacks (Buffer, DataReader,
// DataWriter) or stubs (CryptographicBuffer): the runtime's own classes,
// served under the platform's class names to a Wine prefix that registers
// this DLL for them. Only the tests use it; it is never installed.
#include <string_view>

#include "RuntimeClasses.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/ModuleCount.h"

extern "C" ombrel::hresult DllGetActivationFactory(ombrel::HSTRING class_name,
                                                   ombrel::IActivationFactory** factory) noexcept {
  if (!factory) return ombrel::hr::pointer;
  *factory = nullptr;
  try {
    const std::u16string_view name(ombrel::get_string_raw_buffer(class_name, nullptr),
                                   ombrel::get_string_length(class_name));
    ombrel::com_ptr<ombrel::IActivationFactory> found = ombrel::make_runtime_class_factory(name);
    if (!found) throw ombrel::hresult_error(ombrel::hr::class_not_available, ombrel::hstring(name));
    *factory = found.detach();
    return ombrel::hr::ok;
  } catch (...) {
    return ombrel::to_hresult();
  }
}

extern "C" ombrel::hresult DllCanUnloadNow() noexcept {
  return ombrel::module_object_count().load(std::memory_order_acquire) == 0 ? ombrel::hr::ok : ombrel::hr::false_;
}
