// Activation factories of runtime classes, by class name: the platform's
// classes that components use, and on the platform any registered class.
#pragma once

#include <string_view>

#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/HResultError.h"

namespace ombrel {

namespace class_names {
inline constexpr std::u16string_view buffer = u"Windows.Storage.Streams.Buffer";
inline constexpr std::u16string_view data_reader = u"Windows.Storage.Streams.DataReader";
inline constexpr std::u16string_view data_writer = u"Windows.Storage.Streams.DataWriter";
inline constexpr std::u16string_view cryptographic_buffer = u"Windows.Security.Cryptography.CryptographicBuffer";
}  // namespace class_names

// Stores the requested interface of the class's activation factory. An unknown
// class fails with class_not_registered, its name as the message.
OMBREL_RUNTIME_API hresult get_activation_factory(HSTRING class_name, const guid& interface_id, void** factory) noexcept;

template <class Interface>
com_ptr<Interface> get_activation_factory(std::u16string_view class_name) {
  const hstring name(class_name);
  com_ptr<Interface> factory;
  check_hresult(get_activation_factory(name.get(), guid_of<Interface>(), factory.put_void()));
  return factory;
}

// The number of the runtime's own objects alive in the process (the Linux
// runtime's; on Windows the platform's classes are none of the runtime's).
OMBREL_RUNTIME_API std::uint32_t runtime_object_count() noexcept;

}  // namespace ombrel
