// The runtime's own buffer: owned storage of a fixed capacity, wiped before
// it is released.
#pragma once

#include <atomic>
#include <cstdint>

#include "RuntimeBytes.h"
#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Buffer.h"
#include "ombrel/runtime/Implements.h"

namespace ombrel {

class buffer_object final : public implements<buffer_object, IBuffer, IBufferByteAccess> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::buffer;

  // Zeroed storage of `capacity` bytes, none of them valid yet.
  explicit buffer_object(std::uint32_t capacity);
  // Takes the bytes over; all of them are valid.
  explicit buffer_object(runtime_bytes&& bytes) noexcept;

  hresult get_Capacity(std::uint32_t* capacity) noexcept override;
  hresult get_Length(std::uint32_t* length) noexcept override;
  hresult put_Length(std::uint32_t length) noexcept override;
  hresult Buffer(std::uint8_t** bytes) noexcept override;

 private:
  runtime_bytes storage_;
  std::atomic<std::uint32_t> length_;
};

}  // namespace ombrel
