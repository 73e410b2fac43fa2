// Runtime buffers from bytes and bytes from runtime buffers, for consumers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Streams.h"

namespace ombrel {

// A new buffer holding a copy of `bytes`; its Length is their count. More
// than 4294967295 bytes are an invalid argument (hresult_error).
inline com_ptr<IBuffer> make_buffer(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > UINT32_MAX) {
    throw hresult_error(hr::invalid_argument, hstring(u"more bytes than a buffer holds (4294967295)"));
  }
  static constexpr std::uint8_t none = 0;
  com_ptr<IInspectable> instance;
  check_hresult(get_activation_factory<IActivationFactory>(class_names::data_writer)->ActivateInstance(instance.put()));
  const auto writer = instance.as<IDataWriter>();
  check_hresult(writer->WriteBytes(static_cast<std::uint32_t>(bytes.size()), bytes.empty() ? &none : bytes.data()));
  com_ptr<IBuffer> buffer;
  check_hresult(writer->DetachBuffer(buffer.put()));
  return buffer;
}

// A copy of the buffer's valid bytes.
inline std::vector<std::uint8_t> buffer_bytes(IBuffer* buffer) {
  std::uint32_t length = 0;
  check_hresult(buffer->get_Length(&length));
  std::vector<std::uint8_t> bytes(length);
  std::uint8_t none = 0;
  com_ptr<IDataReader> reader;
  check_hresult(get_activation_factory<IDataReaderStatics>(class_names::data_reader)->FromBuffer(buffer, reader.put()));
  check_hresult(reader->ReadBytes(length, bytes.empty() ? &none : bytes.data()));
  return bytes;
}

}  // namespace ombrel
