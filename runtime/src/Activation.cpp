/*
 * Turns a class name into its activation factory by comparing it with the names known here, then
 * asks that factory for the interface the caller wants. Failures travel as exceptions inside and
 * leave as result codes.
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
    com_ptr<IActivationFactory> found;
    if (name == class_names::buffer) {
      found = make_buffer_factory();
    } else if (name == class_names::data_reader) {
      found = make_data_reader_factory();
    } else if (name == class_names::data_writer) {
      found = make_data_writer_factory();
    } else if (name == class_names::cryptographic_buffer) {
      found = make_cryptographic_buffer_factory();
    } else {
      throw hresult_error(hr::class_not_registered, hstring(name));
    }
    // The query gives the caller a reference of its own, and `found` drops its one on return, so a
    // factory that lacks the interface is released here.
    return found->QueryInterface(interface_id, factory);
  } catch (...) {
    return to_hresult();
  }
}

std::uint32_t runtime_object_count() noexcept { return module_object_count().load(std::memory_order_acquire); }

}  // namespace ombrel
