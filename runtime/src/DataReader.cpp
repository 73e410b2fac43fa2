/*
 * Hands out a buffer's bytes front to back through a reader that holds a reference to the buffer,
 * not a copy. FromBuffer fixes the readable count at the Length of that moment, while each read
 * that passes its first checks fetches the bytes anew and so sees later changes. Position and
 * remainder are plain fields, so calls on one reader must not overlap.
 */
#include <cstring>

#include "BufferBytes.h"
#include "RuntimeClasses.h"
#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/Streams.h"

namespace ombrel {
namespace {

// Reads forward from the first valid byte; never past the buffer's length.
class data_reader final : public implements<data_reader, IDataReader> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::data_reader;

  data_reader(com_ptr<IBuffer> buffer, std::uint32_t length) noexcept
      : buffer_(std::move(buffer)), unconsumed_(length) {}

  hresult get_UnconsumedBufferLength(std::uint32_t* length) noexcept override {
    if (!length) return hr::pointer;
    *length = unconsumed_;
    return hr::ok;
  }

  hresult ReadBytes(std::uint32_t count, std::uint8_t* bytes) noexcept override {
    if (!bytes) return hr::pointer;
    try {
      // With 10 bytes and 4 read, 6 remain; asking for 7 is refused whole, without a partial read.
      if (count > unconsumed_) return hr::bounds;
      const std::span<std::uint8_t> valid = valid_bytes(buffer_.get());
      // The buffer may have been shortened since the reader was made. The sum is taken in size_t,
      // so where that has 64 bits it cannot wrap.
      if (std::size_t{position_} + count > valid.size()) return hr::bounds;
      // An empty span may have a null address, which memcpy must not get even for zero bytes.
      if (count != 0) std::memcpy(bytes, valid.data() + position_, count);
      // Both counters move after the copy, so a failed read leaves the reader where it was.
      position_ += count;
      unconsumed_ -= count;
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

 private:
  com_ptr<IBuffer> buffer_;
  std::uint32_t position_ = 0;
  std::uint32_t unconsumed_;
};

class data_reader_factory final : public implements<data_reader_factory, IActivationFactory, IDataReaderStatics> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::data_reader;

  hresult ActivateInstance(IInspectable** instance) noexcept override {
    if (instance) *instance = nullptr;
    return hr::not_implemented;  // a reader needs its buffer
  }

  hresult FromBuffer(IBuffer* buffer, IDataReader** reader) noexcept override {
    if (!reader) return hr::pointer;
    *reader = nullptr;
    if (!buffer) return hr::invalid_argument;
    try {
      std::uint32_t length = 0;
      check_hresult(buffer->get_Length(&length));
      *reader = make_self<data_reader>(com_ptr<IBuffer>(buffer), length).detach();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }
};

}  // namespace

com_ptr<IActivationFactory> make_data_reader_factory() { return make_self<data_reader_factory>(); }

}  // namespace ombrel
