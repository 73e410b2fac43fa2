// Statics of the class "Ombrel.Security.Cryptography.CryptographicBuffer".
#pragma once

#include "ombrel/runtime/Buffer.h"

namespace ombrel {

struct ICryptographicBufferStatics : IInspectable {
  static constexpr guid iid{0x01f57e94, 0xa85a, 0x5353, {0x96, 0x4c, 0x47, 0xe1, 0x59, 0x5b, 0xf4, 0x52}};
  // The Base64 text (RFC 4648 section 4, with padding, no line breaks) of the
  // buffer's valid bytes.
  virtual hresult EncodeToBase64String(IBuffer* buffer, HSTRING* text) noexcept = 0;
  // A new buffer with the bytes of Base64 text, read as decode_base64 reads it
  // (line ends ignored, canonical padding); E_INVALIDARG for text it refuses.
  virtual hresult DecodeFromBase64String(HSTRING text, IBuffer** buffer) noexcept = 0;

 protected:
  ~ICryptographicBufferStatics() = default;
};

}  // namespace ombrel
