// Runtime buffers: a capacity, a count of valid bytes, and access to the bytes.
#pragma once

#include <cstdint>

#include "ombrel/runtime/Unknown.h"

namespace ombrel {

struct IBuffer : IInspectable {
  static constexpr guid iid{0xb1866576, 0xf98f, 0x533d, {0x8d, 0x2d, 0xdb, 0xf4, 0xf5, 0xff, 0xbe, 0xf4}};
  virtual hresult get_Capacity(std::uint32_t* capacity) noexcept = 0;
  // The count of valid bytes, from the first byte of the storage.
  virtual hresult get_Length(std::uint32_t* length) noexcept = 0;
  // Fails with invalid_argument beyond the capacity.
  virtual hresult put_Length(std::uint32_t length) noexcept = 0;

 protected:
  ~IBuffer() = default;
};

// The storage of a buffer, valid for as long as the buffer lives.
struct IBufferByteAccess : IUnknown {
  static constexpr guid iid{0xa8bb66df, 0xa7c4, 0x506d, {0xbe, 0x8c, 0x32, 0xa0, 0x25, 0xdf, 0x4b, 0xb1}};
  virtual hresult Buffer(std::uint8_t** bytes) noexcept = 0;

 protected:
  ~IBufferByteAccess() = default;
};

// Statics of the class "Ombrel.Storage.Streams.Buffer".
struct IBufferFactory : IInspectable {
  static constexpr guid iid{0x78d6dd30, 0x4eea, 0x5992, {0xa7, 0x15, 0xf9, 0xcf, 0x82, 0x92, 0x87, 0xcb}};
  // A zeroed buffer of `capacity` bytes whose length is 0.
  virtual hresult Create(std::uint32_t capacity, IBuffer** buffer) noexcept = 0;

 protected:
  ~IBufferFactory() = default;
};

}  // namespace ombrel
