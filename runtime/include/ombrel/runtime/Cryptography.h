// Statics of the class "Windows.Security.Cryptography.CryptographicBuffer".
// The whole method table is declared; the runtime serves the byte and
// Base64 conversions.
#pragma once

#include <cstdint>

#include "ombrel/runtime/Buffer.h"

namespace ombrel {

enum class BinaryStringEncoding : std::int32_t { Utf8 = 0, Utf16LE = 1, Utf16BE = 2 };

struct ICryptographicBufferStatics : IInspectable {
  static constexpr guid iid{0x320b7e22, 0x3cb0, 0x4cdf, {0x86, 0x63, 0x1d, 0x28, 0x91, 0x00, 0x65, 0xeb}};
  virtual hresult Compare(IBuffer* first, IBuffer* second, bool* equal) noexcept = 0;
  virtual hresult GenerateRandom(std::uint32_t length, IBuffer** buffer) noexcept = 0;
  virtual hresult GenerateRandomNumber(std::uint32_t* value) noexcept = 0;
  // A new buffer holding a copy of the bytes.
  virtual hresult CreateFromByteArray(std::uint32_t count, const std::uint8_t* bytes, IBuffer** buffer) noexcept = 0;
  // A task-memory copy of the buffer's valid bytes (free_task_memory).
  virtual hresult CopyToByteArray(IBuffer* buffer, std::uint32_t* count, std::uint8_t** bytes) noexcept = 0;
  virtual hresult DecodeFromHexString(HSTRING text, IBuffer** buffer) noexcept = 0;
  virtual hresult EncodeToHexString(IBuffer* buffer, HSTRING* text) noexcept = 0;
  // A new buffer with the bytes of Base64 text, read as decode_base64 reads it
  // (line ends ignored, canonical padding); E_INVALIDARG for text it refuses.
  virtual hresult DecodeFromBase64String(HSTRING text, IBuffer** buffer) noexcept = 0;
  // The Base64 text (RFC 4648 section 4, with padding, no line breaks) of the
  // buffer's valid bytes.
  virtual hresult EncodeToBase64String(IBuffer* buffer, HSTRING* text) noexcept = 0;
  virtual hresult ConvertStringToBinary(HSTRING text, BinaryStringEncoding encoding, IBuffer** buffer) noexcept = 0;
  virtual hresult ConvertBinaryToString(BinaryStringEncoding encoding, IBuffer* buffer, HSTRING* text) noexcept = 0;

 protected:
  ~ICryptographicBufferStatics() = default;
};

}  // namespace ombrel
