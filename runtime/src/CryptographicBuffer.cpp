/*
 * Converts between buffers and Base64 text through one factory object. Encoding reads the valid
 * bytes of a buffer and writes straight into a new string's storage; decoding fills byte storage
 * that the new buffer then takes over. The output is set after the conversion has succeeded and is
 * null otherwise.
 */
#include "Base64.h"
#include "Base64DecodeStorage.h"
#include "BufferBytes.h"
#include "BufferObject.h"
#include "RuntimeClasses.h"
#include "StringStorage.h"
#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Base64Decode.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/Implements.h"

namespace ombrel {
namespace {

class cryptographic_buffer_factory final
    : public implements<cryptographic_buffer_factory, IActivationFactory, ICryptographicBufferStatics> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::cryptographic_buffer;

  hresult ActivateInstance(IInspectable** instance) noexcept override {
    if (instance) *instance = nullptr;
    return hr::not_implemented;  // a static class
  }

  hresult EncodeToBase64String(IBuffer* buffer, HSTRING* text) noexcept override {
    if (!text) return hr::pointer;
    *text = nullptr;
    if (!buffer) return hr::invalid_argument;
    try {
      const std::span<std::uint8_t> bytes = valid_bytes(buffer);
      const std::size_t length = base64_length(bytes.size());
      // The string's length is a 32-bit count. With a 64-bit size_t, 3221225469 bytes still fit,
      // as 4294967292 characters; one byte more needs 4294967296.
      if (length > UINT32_MAX) return hr::out_of_memory;
      char16_t* characters = nullptr;
      HSTRING result = nullptr;
      if (const hresult made = allocate_unfilled_string(static_cast<std::uint32_t>(length), &characters, &result);
          failed(made))
        return made;
      if (length != 0) encode_base64(bytes, characters);
      *text = result;
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult DecodeFromBase64String(HSTRING text, IBuffer** buffer) noexcept override {
    if (!buffer) return hr::pointer;
    *buffer = nullptr;
    try {
      std::uint32_t length = 0;
      const char16_t* characters = get_string_raw_buffer(text, &length);
      runtime_bytes bytes;
      base64_error error;
      // The reason and offset in `error` go no further; the caller sees just the result code.
      // "YQ==" gives the one byte 0x61, and empty text or line ends alone give an empty buffer.
      if (!decode_base64_to_storage(std::u16string_view(characters, length), bytes, error)) return hr::invalid_argument;
      *buffer = make_self<buffer_object>(std::move(bytes)).detach();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }
};

}  // namespace

com_ptr<IActivationFactory> make_cryptographic_buffer_factory() {
  return make_self<cryptographic_buffer_factory>();
}

}  // namespace ombrel
