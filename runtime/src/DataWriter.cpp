/*
 * Collects written bytes in one growing storage and hands them over as a buffer. WriteByte,
 * WriteBuffer and WriteBufferRange all end in WriteBytes, which appends to written_, so bytes
 * stand in the order of the calls. DetachBuffer moves that storage into a new buffer object and
 * leaves the writer empty, ready to collect again. Nothing here locks, so calls on one writer must
 * not overlap.
 */
#include "BufferBytes.h"
#include "BufferObject.h"
#include "RuntimeBytes.h"
#include "PropertyAccess.h"
#include "RuntimeClasses.h"
#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/Streams.h"

namespace ombrel {
namespace {

// Every storage it lets go of, on growing or when it is released, is wiped
// first (runtime_bytes does it): the bytes may be a key or plaintext. It
// serves the byte writes; typed values, strings and streams are not offered
// (not_implemented), nor is storing, which needs a stream.
class data_writer final : public implements<data_writer, IDataWriter> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::data_writer;

  // Counts the bytes written since the last DetachBuffer, or since the writer was made; it is 0
  // right after a detach.
  hresult get_UnstoredBufferLength(std::uint32_t* length) noexcept override {
    if (!length) return hr::pointer;
    *length = static_cast<std::uint32_t>(written_.size());
    return hr::ok;
  }

  // The encoding and byte order are only stored and returned: the bytes written are kept as given,
  // whatever these say.
  hresult get_UnicodeEncoding(UnicodeEncoding* encoding) noexcept override { return get_property(encoding_, encoding); }
  hresult put_UnicodeEncoding(UnicodeEncoding encoding) noexcept override { return put_property(encoding_, encoding); }
  hresult get_ByteOrder(ByteOrder* order) noexcept override { return get_property(order_, order); }
  hresult put_ByteOrder(ByteOrder order) noexcept override { return put_property(order_, order); }

  // The address of the parameter is enough, as the byte is appended before this call returns.
  hresult WriteByte(std::uint8_t value) noexcept override { return WriteBytes(1, &value); }

  hresult WriteBytes(std::uint32_t count, const std::uint8_t* bytes) noexcept override {
    if (!bytes) return hr::pointer;
    try {
      // Growing the storage can throw, for instance when memory runs out; the handler turns that
      // into a result code, as nothing may leave a noexcept method.
      written_.append(bytes, count);
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult WriteBuffer(IBuffer* buffer) noexcept override {
    if (!buffer) return hr::pointer;
    try {
      // Only the bytes up to the buffer's Length are taken, not its whole capacity. A buffer
      // without byte access, or with a Length beyond its Capacity, throws here before anything is
      // appended.
      const std::span<std::uint8_t> bytes = valid_bytes(buffer);
      return WriteBytes(static_cast<std::uint32_t>(bytes.size()), bytes.data());
    } catch (...) {
      return to_hresult();
    }
  }

  // Appends count bytes of the buffer beginning at start, or nothing if the range does not lie
  // wholly within its valid bytes.
  hresult WriteBufferRange(IBuffer* buffer, std::uint32_t start, std::uint32_t count) noexcept override {
    if (!buffer) return hr::pointer;
    try {
      const std::span<std::uint8_t> bytes = valid_bytes(buffer);
      // Testing start first keeps the subtraction from going below zero, and subtracting avoids a
      // 32-bit sum that could wrap. For 10 valid bytes, start 8 and count 4294967290 would add up
      // to 2 in 32 bits, yet here the count is held against 10 - 8 = 2 and refused. Start 10 with
      // count 0 passes the check.
      if (start > bytes.size() || count > bytes.size() - start) return hr::bounds;
      return WriteBytes(count, bytes.data() + start);
    } catch (...) {
      return to_hresult();
    }
  }

  // The typed writes have no output to set, so they return the code directly and append nothing.
  hresult WriteBoolean(bool) noexcept override { return hr::not_implemented; }
  hresult WriteGuid(guid) noexcept override { return hr::not_implemented; }
  hresult WriteInt16(std::int16_t) noexcept override { return hr::not_implemented; }
  hresult WriteInt32(std::int32_t) noexcept override { return hr::not_implemented; }
  hresult WriteInt64(std::int64_t) noexcept override { return hr::not_implemented; }
  hresult WriteUInt16(std::uint16_t) noexcept override { return hr::not_implemented; }
  hresult WriteUInt32(std::uint32_t) noexcept override { return hr::not_implemented; }
  hresult WriteUInt64(std::uint64_t) noexcept override { return hr::not_implemented; }
  hresult WriteSingle(float) noexcept override { return hr::not_implemented; }
  hresult WriteDouble(double) noexcept override { return hr::not_implemented; }
  hresult WriteDateTime(DateTime) noexcept override { return hr::not_implemented; }
  hresult WriteTimeSpan(TimeSpan) noexcept override { return hr::not_implemented; }
  hresult WriteString(HSTRING, std::uint32_t* code_units) noexcept override { return not_offered(code_units); }
  hresult MeasureString(HSTRING, std::uint32_t* code_units) noexcept override { return not_offered(code_units); }
  hresult StoreAsync(IAsyncOperation<std::uint32_t>** operation) noexcept override { return not_offered(operation); }
  hresult FlushAsync(IAsyncOperation<bool>** operation) noexcept override { return not_offered(operation); }

  // The written storage becomes the buffer's: nothing is copied.
  hresult DetachBuffer(IBuffer** buffer) noexcept override {
    // Checked before the storage is moved, so a call with a null output loses none of the written
    // bytes.
    if (!buffer) return hr::pointer;
    *buffer = nullptr;
    try {
      *buffer = make_self<buffer_object>(std::move(written_)).detach();  // leaves written_ empty
      // Later writes go into new storage and do not touch the buffer just handed out. Detaching
      // with nothing written gives a buffer of length 0.
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult DetachStream(IOutputStream** stream) noexcept override { return not_offered(stream); }

 private:
  // Holds every byte written and not yet detached, in writing order.
  runtime_bytes written_;
  UnicodeEncoding encoding_ = UnicodeEncoding::Utf8;
  ByteOrder order_ = ByteOrder::BigEndian;
};

// Makes writers by plain activation, since a writer starts out empty and needs nothing given to
// it; creation over a stream is refused.
class data_writer_factory final : public implements<data_writer_factory, IActivationFactory, IDataWriterFactory> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::data_writer;

  hresult ActivateInstance(IInspectable** instance) noexcept override {
    if (!instance) return hr::pointer;
    *instance = nullptr;
    try {
      *instance = make_self<data_writer>().detach();
      // The caller now owns the one reference to the writer and has to release it.
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  hresult CreateDataWriter(IOutputStream*, IDataWriter** writer) noexcept override {
    if (writer) *writer = nullptr;
    return hr::not_implemented;  // there are no streams here
  }
};

}  // namespace

com_ptr<IActivationFactory> make_data_writer_factory() { return make_self<data_writer_factory>(); }

}  // namespace ombrel
