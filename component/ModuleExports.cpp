// The library's two entry points. Loading the library runs no code of the
// component's own (there is no per-thread notification to turn off here).
#include <string_view>

#include "component/PlatformFactoryCache.h"
#include "component/SorvaneFactory.h"
#include "ombrel/abi/Ombrel.h"
#include "ombrel/runtime/ModuleCount.h"

namespace {

// Exact and case-sensitive: equal lengths, then every character from the last
// back to the first.
bool IsSorvaneClass(std::u16string_view requested) noexcept {
  constexpr std::u16string_view expected = Ombrel::abi::Sorvane::class_name;
  if (requested.size() != expected.size()) return false;
  for (std::size_t at = expected.size(); at-- > 0;) {
    if (requested[at] != expected[at]) return false;
  }
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ombrel::hresult DllGetActivationFactory(
    ombrel::HSTRING class_name, ombrel::IActivationFactory** factory) noexcept {
  if (!factory) return ombrel::hr::pointer;
  *factory = nullptr;
  try {
    const std::u16string_view requested(ombrel::get_string_raw_buffer(class_name, nullptr),
                                        ombrel::get_string_length(class_name));
    if (!IsSorvaneClass(requested)) {
      // The requested name is the message; the empty name records none.
      throw ombrel::hresult_error(ombrel::hr::class_not_available, ombrel::hstring(requested));
    }
    *factory = ombrel::make_self<sorvane::SorvaneFactory>().detach();
    return ombrel::hr::ok;
  } catch (...) {
    return ombrel::to_hresult();
  }
}

extern "C" __attribute__((visibility("default"))) ombrel::hresult DllCanUnloadNow() noexcept {
  if (ombrel::module_object_count().load(std::memory_order_acquire) != 0) return ombrel::hr::false_;
  sorvane::PlatformFactories().Empty();
  return ombrel::hr::ok;
}
