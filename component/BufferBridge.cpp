#include "component/BufferBridge.h"

#include <stdexcept>

#include "component/PlatformFactoryCache.h"

namespace sorvane {
namespace {
// The platform wants a destination even for a count of 0; it is never written.
std::uint8_t placeholder;
}  // namespace

ByteVector BufferToBytes(ombrel::IBuffer* buffer, SecretMemory& memory) {
  ombrel::com_ptr<ombrel::IDataReader> reader;
  ombrel::check_hresult(PlatformFactories().DataReaderStatics()->FromBuffer(buffer, reader.put()));
  std::uint32_t length = 0;
  ombrel::check_hresult(buffer->get_Length(&length));
  ByteVector bytes(length, SecretAllocator<std::uint8_t>(memory));
  ombrel::check_hresult(reader->ReadBytes(length, bytes.empty() ? &placeholder : bytes.data()));
  return bytes;
}

ombrel::com_ptr<ombrel::IBuffer> BytesToBuffer(const ByteVector& bytes) {
  // WriteBytes takes a 32-bit count: without this check, 4294967296 bytes would be cast to 0 and
  // give an empty buffer.
  if (bytes.size() > UINT32_MAX) throw std::out_of_range("more bytes than a buffer holds");
  ombrel::com_ptr<ombrel::IInspectable> instance;
  ombrel::check_hresult(PlatformFactories().DataWriterFactory()->ActivateInstance(instance.put()));
  const auto writer = instance.as<ombrel::IDataWriter>();
  ombrel::check_hresult(
      writer->WriteBytes(static_cast<std::uint32_t>(bytes.size()), bytes.empty() ? &placeholder : bytes.data()));
  ombrel::com_ptr<ombrel::IBuffer> buffer;
  ombrel::check_hresult(writer->DetachBuffer(buffer.put()));
  return buffer;
}

ombrel::hstring BufferToBase64String(ombrel::IBuffer* buffer) {
  ombrel::hstring text;
  ombrel::check_hresult(PlatformFactories().CryptographicBufferStatics()->EncodeToBase64String(buffer, text.put()));
  return text;
}

}  // namespace sorvane
