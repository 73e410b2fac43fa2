/*
 * Converts between buffer objects, plain byte arrays and Base64 text, and compares two buffers.
 * Input buffers are read through valid_bytes, which checks them and throws on failure; results are
 * built in fresh storage and handed to the caller by detach. Each conversion clears its outputs
 * before doing any work and fills them only once the result is complete, so a failed call leaves
 * them empty. The factory holds no state of its own between calls.
 */
#include <cstring>

#include "Base64.h"
#include "Base64DecodeStorage.h"
#include "BufferBytes.h"
#include "BufferObject.h"
#include "PropertyAccess.h"
#include "RuntimeClasses.h"
#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Base64Decode.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/Implements.h"

namespace ombrel {
namespace {

// Serves the conversions between buffers, byte arrays and Base64 text, and
// comparison; random numbers, hexadecimal and string encodings are not
// offered (not_implemented).
class cryptographic_buffer_factory final
    : public implements<cryptographic_buffer_factory, IActivationFactory, ICryptographicBufferStatics> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::cryptographic_buffer;

  hresult ActivateInstance(IInspectable** instance) noexcept override {
    if (instance) *instance = nullptr;
    return hr::not_implemented;  // a static class
  }

  // Equality covers the valid bytes only, not the capacity: two buffers of capacity 16 and 32 are
  // equal if both hold the same 5 bytes. Different lengths give ok with false, not an error.
  hresult Compare(IBuffer* first, IBuffer* second, bool* equal) noexcept override {
    if (!equal) return hr::pointer;
    *equal = false;
    if (!first || !second) return hr::invalid_argument;
    try {
      // Both spans point into the buffers' own storage, so the buffers have to stay alive and
      // unchanged until the comparison ends.
      const std::span<std::uint8_t> a = valid_bytes(first);
      const std::span<std::uint8_t> b = valid_bytes(second);
      *equal = a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
      return hr::ok;
    } catch (...) {
      // These methods are noexcept, so an exception that got past this handler would end the
      // process; it becomes a result code instead.
      return to_hresult();
    }
  }

  hresult GenerateRandom(std::uint32_t, IBuffer** buffer) noexcept override { return not_offered(buffer); }
  hresult GenerateRandomNumber(std::uint32_t* value) noexcept override { return not_offered(value); }

  hresult CreateFromByteArray(std::uint32_t count, const std::uint8_t* bytes, IBuffer** buffer) noexcept override {
    if (!buffer) return hr::pointer;
    *buffer = nullptr;
    // A null array is accepted with a count of 0 and gives an empty buffer.
    if (!bytes && count != 0) return hr::pointer;
    try {
      runtime_bytes copy;
      copy.append(bytes, count);
      *buffer = make_self<buffer_object>(std::move(copy)).detach();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  // The array is a separate copy in task memory that the caller then owns. An empty buffer
  // succeeds with a count of 0 and a null array, so callers must not take null for a failure.
  hresult CopyToByteArray(IBuffer* buffer, std::uint32_t* count, std::uint8_t** bytes) noexcept override {
    if (!count || !bytes) return hr::pointer;
    *count = 0;
    *bytes = nullptr;
    if (!buffer) return hr::invalid_argument;
    try {
      const std::span<std::uint8_t> valid = valid_bytes(buffer);
      if (valid.empty()) return hr::ok;
      auto* copy = static_cast<std::uint8_t*>(allocate_task_memory(valid.size()));
      if (!copy) return hr::out_of_memory;
      std::memcpy(copy, valid.data(), valid.size());
      *count = static_cast<std::uint32_t>(valid.size());
      *bytes = copy;
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult DecodeFromHexString(HSTRING, IBuffer** buffer) noexcept override { return not_offered(buffer); }
  hresult EncodeToHexString(IBuffer*, HSTRING* text) noexcept override { return not_offered(text); }

  hresult DecodeFromBase64String(HSTRING text, IBuffer** buffer) noexcept override {
    if (!buffer) return hr::pointer;
    *buffer = nullptr;
    try {
      std::uint32_t length = 0;
      const char16_t* characters = get_string_raw_buffer(text, &length);
      runtime_bytes bytes;
      base64_error error;
      // Malformed text is reported as invalid_argument; the detail in error goes no further than
      // this method.
      if (!decode_base64_to_storage(std::u16string_view(characters, length), bytes, error)) return hr::invalid_argument;
      *buffer = make_self<buffer_object>(std::move(bytes)).detach();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult EncodeToBase64String(IBuffer* buffer, HSTRING* text) noexcept override {
    if (!text) return hr::pointer;
    *text = nullptr;
    if (!buffer) return hr::invalid_argument;
    try {
      const std::span<std::uint8_t> bytes = valid_bytes(buffer);
      const std::size_t length = base64_length(bytes.size());
      // Base64 text is about a third longer than its bytes, so a buffer whose length fits in 32
      // bits can still need more characters than a string's 32-bit length can count. Without this
      // test the cast below would cut the length short and the encoder would write past the
      // characters.
      if (length > UINT32_MAX) return hr::out_of_memory;
      hstring_buffer characters(static_cast<std::uint32_t>(length));
      if (length != 0) encode_base64(bytes, characters.data());
      *text = characters.promote().detach();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult ConvertStringToBinary(HSTRING, BinaryStringEncoding, IBuffer** buffer) noexcept override {
    return not_offered(buffer);
  }
  hresult ConvertBinaryToString(BinaryStringEncoding, IBuffer*, HSTRING* text) noexcept override {
    return not_offered(text);
  }
};

}  // namespace

com_ptr<IActivationFactory> make_cryptographic_buffer_factory() {
  return make_self<cryptographic_buffer_factory>();
}

}  // namespace ombrel
