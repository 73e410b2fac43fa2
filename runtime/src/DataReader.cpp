/*
 * Reads bytes in order out of an existing buffer. The factory's FromBuffer takes the buffer's
 * Length once and gives it to a new reader, which keeps a reference to the buffer rather than a
 * copy of its bytes. Each read asks the buffer for its valid bytes again and checks the request
 * both against what the reader has left and against the buffer's present length, then moves its
 * two counters together. Nothing here locks, so calls on one reader must not overlap.
 */
#include <cstring>

#include "BufferBytes.h"
#include "PropertyAccess.h"
#include "RuntimeClasses.h"
#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/Streams.h"

namespace ombrel {
namespace {

// Reads forward from the first valid byte; never past the buffer's length.
// It serves the byte reads; typed values, strings and streams are not
// offered (not_implemented), nor is loading, which needs a stream.
class data_reader final : public implements<data_reader, IDataReader> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::data_reader;

  // length is the buffer's Length when the reader was made; it is the most this reader will ever
  // hand out, even if the buffer's Length grows later.
  data_reader(com_ptr<IBuffer> buffer, std::uint32_t length) noexcept
      : buffer_(std::move(buffer)), unconsumed_(length) {}

  hresult get_UnconsumedBufferLength(std::uint32_t* length) noexcept override {
    if (!length) return hr::pointer;
    *length = unconsumed_;
    return hr::ok;
  }

  // These settings are only stored and returned: the byte reads, which are the ones served, do not
  // depend on them.
  hresult get_UnicodeEncoding(UnicodeEncoding* encoding) noexcept override { return get_property(encoding_, encoding); }
  hresult put_UnicodeEncoding(UnicodeEncoding encoding) noexcept override { return put_property(encoding_, encoding); }
  hresult get_ByteOrder(ByteOrder* order) noexcept override { return get_property(order_, order); }
  hresult put_ByteOrder(ByteOrder order) noexcept override { return put_property(order_, order); }
  hresult get_InputStreamOptions(InputStreamOptions* options) noexcept override { return get_property(options_, options); }
  hresult put_InputStreamOptions(InputStreamOptions options) noexcept override { return put_property(options_, options); }

  hresult ReadByte(std::uint8_t* value) noexcept override { return ReadBytes(1, value); }

  // Reads all of count or nothing: a failed read copies no bytes and leaves both counters alone.
  // With 10 bytes, a read of 4 leaves position_ at 4 and unconsumed_ at 6; a read of 7 then gives
  // bounds, and a read of 6 still succeeds.
  hresult ReadBytes(std::uint32_t count, std::uint8_t* bytes) noexcept override {
    if (!bytes) return hr::pointer;
    try {
      if (count > unconsumed_) return hr::bounds;
      // Fetched anew on each read, since the buffer belongs to others as well and its Length may
      // have changed since the last one.
      const std::span<std::uint8_t> valid = valid_bytes(buffer_.get());
      // Catches a buffer shortened after the reader was made. With 10 bytes, 4 of them read, and
      // Length then set to 6, a read of 4 passes the test above but 4 + 4 is past 6. The sum is
      // taken in size_t so that it does not wrap at 32 bits.
      if (std::size_t{position_} + count > valid.size()) return hr::bounds;
      if (count != 0) std::memcpy(bytes, valid.data() + position_, count);
      // The counters move in step: position_ + unconsumed_ stays equal to the length given at
      // construction, so position_ cannot overflow.
      position_ += count;
      unconsumed_ -= count;
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult ReadBuffer(std::uint32_t, IBuffer** buffer) noexcept override { return not_offered(buffer); }
  hresult ReadBoolean(bool* value) noexcept override { return not_offered(value); }
  hresult ReadGuid(guid* value) noexcept override { return not_offered(value); }
  hresult ReadInt16(std::int16_t* value) noexcept override { return not_offered(value); }
  hresult ReadInt32(std::int32_t* value) noexcept override { return not_offered(value); }
  hresult ReadInt64(std::int64_t* value) noexcept override { return not_offered(value); }
  hresult ReadUInt16(std::uint16_t* value) noexcept override { return not_offered(value); }
  hresult ReadUInt32(std::uint32_t* value) noexcept override { return not_offered(value); }
  hresult ReadUInt64(std::uint64_t* value) noexcept override { return not_offered(value); }
  hresult ReadSingle(float* value) noexcept override { return not_offered(value); }
  hresult ReadDouble(double* value) noexcept override { return not_offered(value); }
  hresult ReadString(std::uint32_t, HSTRING* value) noexcept override { return not_offered(value); }
  hresult ReadDateTime(DateTime* value) noexcept override { return not_offered(value); }
  hresult ReadTimeSpan(TimeSpan* value) noexcept override { return not_offered(value); }
  hresult LoadAsync(std::uint32_t, IAsyncOperation<std::uint32_t>** operation) noexcept override {
    return not_offered(operation);
  }
  hresult DetachBuffer(IBuffer** buffer) noexcept override { return not_offered(buffer); }
  hresult DetachStream(IInputStream** stream) noexcept override { return not_offered(stream); }

 private:
  // This reference keeps the storage alive for as long as the reader exists.
  com_ptr<IBuffer> buffer_;
  std::uint32_t position_ = 0;
  std::uint32_t unconsumed_;
  UnicodeEncoding encoding_ = UnicodeEncoding::Utf8;
  ByteOrder order_ = ByteOrder::BigEndian;
  InputStreamOptions options_ = InputStreamOptions::None;
};

// Reports the same class name as the readers it makes. FromBuffer is the one way to get a reader
// here; plain activation and creation from a stream both fail after clearing their output.
class data_reader_factory final
    : public implements<data_reader_factory, IActivationFactory, IDataReaderStatics, IDataReaderFactory> {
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
      // A failure of the buffer's own get_Length is thrown here and returned by the handler below,
      // with the reader output still null.
      check_hresult(buffer->get_Length(&length));
      *reader = make_self<data_reader>(com_ptr<IBuffer>(buffer), length).detach();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult CreateDataReader(IInputStream*, IDataReader** reader) noexcept override {
    if (reader) *reader = nullptr;
    return hr::not_implemented;  // there are no streams here
  }
};

}  // namespace

com_ptr<IActivationFactory> make_data_reader_factory() { return make_self<data_reader_factory>(); }

}  // namespace ombrel
