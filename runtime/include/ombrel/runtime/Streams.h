// Readers and writers over runtime buffers.
#pragma once

#include <cstdint>

#include "ombrel/runtime/Buffer.h"

namespace ombrel {

struct IDataReader : IInspectable {
  static constexpr guid iid{0xe3c3f95a, 0x8e0b, 0x50a9, {0xb7, 0x9b, 0xef, 0xe8, 0x0d, 0x1a, 0x80, 0x7e}};
  virtual hresult get_UnconsumedBufferLength(std::uint32_t* length) noexcept = 0;
  // Copies the next `count` bytes to `bytes`, which must not be null even for
  // a count of 0. Fails with bounds when fewer bytes remain.
  virtual hresult ReadBytes(std::uint32_t count, std::uint8_t* bytes) noexcept = 0;

 protected:
  ~IDataReader() = default;
};

// Statics of the class "Ombrel.Storage.Streams.DataReader".
struct IDataReaderStatics : IInspectable {
  static constexpr guid iid{0xf96efa0b, 0xc76a, 0x5c89, {0x8a, 0x42, 0x67, 0x74, 0x48, 0xe6, 0xd7, 0xc2}};
  // A reader positioned at the first valid byte of `buffer`.
  virtual hresult FromBuffer(IBuffer* buffer, IDataReader** reader) noexcept = 0;

 protected:
  ~IDataReaderStatics() = default;
};

// Instances of the class "Ombrel.Storage.Streams.DataWriter", made through its
// IActivationFactory.
struct IDataWriter : IInspectable {
  static constexpr guid iid{0xbb5ea451, 0x884f, 0x5995, {0x93, 0xe7, 0x07, 0x5a, 0xe3, 0xdc, 0x3e, 0xfc}};
  // Appends `count` bytes; `bytes` must not be null even for a count of 0.
  virtual hresult WriteBytes(std::uint32_t count, const std::uint8_t* bytes) noexcept = 0;
  // Hands the written bytes over as a new buffer and leaves the writer empty.
  virtual hresult DetachBuffer(IBuffer** buffer) noexcept = 0;

 protected:
  ~IDataWriter() = default;
};

}  // namespace ombrel
