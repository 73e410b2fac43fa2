/*
 * Looks up a class's activation factory by name, reporting failures as result codes, and reads
 * this module's live-object count.
 */
#include "ombrel/runtime/Activation.h"

#include "RuntimeClasses.h"
#include "ombrel/runtime/ModuleCount.h"

namespace ombrel {

hresult get_activation_factory(HSTRING class_name, const guid& interface_id, void** factory) noexcept {
  if (!factory) return hr::pointer;
  *factory = nullptr;
  try {
    const std::u16string_view name(get_string_raw_buffer(class_name, nullptr), get_string_length(class_name));
    const com_ptr<IActivationFactory> found = make_runtime_class_factory(name);
    if (!found) throw hresult_error(hr::class_not_registered, hstring(name));
    // The caller's reference comes from this query; `found` releases its own on return.
    return found->QueryInterface(interface_id, factory);
  } catch (...) {
    return to_hresult();
  }
}

// Acquire pairs with the release decrement in ~module_object: whoever reads 0 also sees the writes
// made before those decrements.
std::uint32_t runtime_object_count() noexcept { return module_object_count().load(std::memory_order_acquire); }

}  // namespace ombrel
