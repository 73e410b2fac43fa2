#include "BufferBytes.h"

#include "ombrel/runtime/ComPtr.h"

namespace ombrel {

std::span<std::uint8_t> valid_bytes(IBuffer* buffer) {
  if (!buffer) throw hresult_error(hr::pointer);
  std::uint32_t length = 0;
  check_hresult(buffer->get_Length(&length));
  std::uint32_t capacity = 0;
  check_hresult(buffer->get_Capacity(&capacity));
  // Bytes past the capacity belong to nobody; such a buffer is not read at all.
  if (length > capacity) throw hresult_error(hr::bounds, hstring(u"the buffer's Length exceeds its Capacity"));
  com_ptr<IBufferByteAccess> access = com_ptr<IBuffer>(buffer).as<IBufferByteAccess>();
  std::uint8_t* bytes = nullptr;
  check_hresult(access->Buffer(&bytes));
  if (!bytes && length != 0) throw hresult_error(hr::pointer);
  return {bytes, length};
}

}  // namespace ombrel
