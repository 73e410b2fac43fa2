// Runtime buffers: a capacity, a count of valid bytes, and access to the bytes.
#pragma once

#include <cstdint>

#include "ombrel/runtime/Unknown.h"

namespace ombrel {

struct IBuffer : IInspectable {
  static constexpr guid iid{0x905a0fe0, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
  virtual hresult get_Capacity(std::uint32_t* capacity) noexcept = 0;
  // The count of valid bytes, from the first byte of the storage.
  virtual hresult get_Length(std::uint32_t* length) noexcept = 0;
  // Fails with invalid_argument beyond the capacity.
  virtual hresult put_Length(std::uint32_t length) noexcept = 0;

 protected:
  ~IBuffer() = default;
};

// The storage of a buffer, valid for as long as the buffer lives. Every
// buffer offers it.
struct IBufferByteAccess : IUnknown {
  static constexpr guid iid{0x905a0fef, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
  virtual hresult Buffer(std::uint8_t** bytes) noexcept = 0;

 protected:
  ~IBufferByteAccess() = default;
};

// Factory of the class "Windows.Storage.Streams.Buffer".
struct IBufferFactory : IInspectable {
  static constexpr guid iid{0x71af914d, 0xc10f, 0x484b, {0xbc, 0x50, 0x14, 0xbc, 0x62, 0x3b, 0x3a, 0x27}};
  // A zeroed buffer of `capacity` bytes whose length is 0.
  virtual hresult Create(std::uint32_t capacity, IBuffer** buffer) noexcept = 0;

 protected:
  ~IBufferFactory() = default;
};

}  // namespace ombrel
