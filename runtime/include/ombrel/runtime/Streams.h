// Readers and writers over runtime buffers: the classes
// "Windows.Storage.Streams.DataReader" and "Windows.Storage.Streams.DataWriter".
// Their whole method tables are declared; the runtime serves what works on
// buffers alone, and answers not_implemented where a stream would be needed.
#pragma once

#include <cstdint>

#include "ombrel/runtime/Async.h"
#include "ombrel/runtime/Buffer.h"

namespace ombrel {

enum class UnicodeEncoding : std::int32_t { Utf8 = 0, Utf16LE = 1, Utf16BE = 2 };
enum class ByteOrder : std::int32_t { LittleEndian = 0, BigEndian = 1 };
enum class InputStreamOptions : std::uint32_t { None = 0, Partial = 1, ReadAhead = 2 };

// Windows.Foundation's time values: 100-nanosecond units.
struct DateTime {
  std::int64_t UniversalTime;
};
struct TimeSpan {
  std::int64_t Duration;
};

struct IInputStream;
struct IOutputStream;

struct IDataReader : IInspectable {
  static constexpr guid iid{0xe2b50029, 0xb4c1, 0x4314, {0xa4, 0xb8, 0xfb, 0x81, 0x3a, 0x2f, 0x27, 0x5e}};
  virtual hresult get_UnconsumedBufferLength(std::uint32_t* length) noexcept = 0;
  virtual hresult get_UnicodeEncoding(UnicodeEncoding* encoding) noexcept = 0;
  virtual hresult put_UnicodeEncoding(UnicodeEncoding encoding) noexcept = 0;
  virtual hresult get_ByteOrder(ByteOrder* order) noexcept = 0;
  virtual hresult put_ByteOrder(ByteOrder order) noexcept = 0;
  virtual hresult get_InputStreamOptions(InputStreamOptions* options) noexcept = 0;
  virtual hresult put_InputStreamOptions(InputStreamOptions options) noexcept = 0;
  virtual hresult ReadByte(std::uint8_t* value) noexcept = 0;
  // Copies the next `count` bytes to `bytes`, which must not be null even for
  // a count of 0. Fails with bounds when fewer bytes remain.
  virtual hresult ReadBytes(std::uint32_t count, std::uint8_t* bytes) noexcept = 0;
  virtual hresult ReadBuffer(std::uint32_t length, IBuffer** buffer) noexcept = 0;
  virtual hresult ReadBoolean(bool* value) noexcept = 0;
  virtual hresult ReadGuid(guid* value) noexcept = 0;
  virtual hresult ReadInt16(std::int16_t* value) noexcept = 0;
  virtual hresult ReadInt32(std::int32_t* value) noexcept = 0;
  virtual hresult ReadInt64(std::int64_t* value) noexcept = 0;
  virtual hresult ReadUInt16(std::uint16_t* value) noexcept = 0;
  virtual hresult ReadUInt32(std::uint32_t* value) noexcept = 0;
  virtual hresult ReadUInt64(std::uint64_t* value) noexcept = 0;
  virtual hresult ReadSingle(float* value) noexcept = 0;
  virtual hresult ReadDouble(double* value) noexcept = 0;
  virtual hresult ReadString(std::uint32_t code_units, HSTRING* value) noexcept = 0;
  virtual hresult ReadDateTime(DateTime* value) noexcept = 0;
  virtual hresult ReadTimeSpan(TimeSpan* value) noexcept = 0;
  virtual hresult LoadAsync(std::uint32_t count, IAsyncOperation<std::uint32_t>** operation) noexcept = 0;
  virtual hresult DetachBuffer(IBuffer** buffer) noexcept = 0;
  virtual hresult DetachStream(IInputStream** stream) noexcept = 0;

 protected:
  ~IDataReader() = default;
};

// Statics of the class "Windows.Storage.Streams.DataReader".
struct IDataReaderStatics : IInspectable {
  static constexpr guid iid{0x11fcbfc8, 0xf93a, 0x471b, {0xb1, 0x21, 0xf3, 0x79, 0xe3, 0x49, 0x31, 0x3c}};
  // A reader positioned at the first valid byte of `buffer`.
  virtual hresult FromBuffer(IBuffer* buffer, IDataReader** reader) noexcept = 0;

 protected:
  ~IDataReaderStatics() = default;
};

// Factory of the class "Windows.Storage.Streams.DataReader", over a stream.
struct IDataReaderFactory : IInspectable {
  static constexpr guid iid{0xd7527847, 0x57da, 0x4e15, {0x91, 0x4c, 0x06, 0x80, 0x66, 0x99, 0xa0, 0x98}};
  virtual hresult CreateDataReader(IInputStream* stream, IDataReader** reader) noexcept = 0;

 protected:
  ~IDataReaderFactory() = default;
};

// Instances of the class "Windows.Storage.Streams.DataWriter", made through
// its IActivationFactory.
struct IDataWriter : IInspectable {
  static constexpr guid iid{0x64b89265, 0xd341, 0x4922, {0xb3, 0x8a, 0xdd, 0x4a, 0xf8, 0x80, 0x8c, 0x4e}};
  virtual hresult get_UnstoredBufferLength(std::uint32_t* length) noexcept = 0;
  virtual hresult get_UnicodeEncoding(UnicodeEncoding* encoding) noexcept = 0;
  virtual hresult put_UnicodeEncoding(UnicodeEncoding encoding) noexcept = 0;
  virtual hresult get_ByteOrder(ByteOrder* order) noexcept = 0;
  virtual hresult put_ByteOrder(ByteOrder order) noexcept = 0;
  virtual hresult WriteByte(std::uint8_t value) noexcept = 0;
  // Appends `count` bytes; `bytes` must not be null even for a count of 0.
  virtual hresult WriteBytes(std::uint32_t count, const std::uint8_t* bytes) noexcept = 0;
  virtual hresult WriteBuffer(IBuffer* buffer) noexcept = 0;
  virtual hresult WriteBufferRange(IBuffer* buffer, std::uint32_t start, std::uint32_t count) noexcept = 0;
  virtual hresult WriteBoolean(bool value) noexcept = 0;
  virtual hresult WriteGuid(guid value) noexcept = 0;
  virtual hresult WriteInt16(std::int16_t value) noexcept = 0;
  virtual hresult WriteInt32(std::int32_t value) noexcept = 0;
  virtual hresult WriteInt64(std::int64_t value) noexcept = 0;
  virtual hresult WriteUInt16(std::uint16_t value) noexcept = 0;
  virtual hresult WriteUInt32(std::uint32_t value) noexcept = 0;
  virtual hresult WriteUInt64(std::uint64_t value) noexcept = 0;
  virtual hresult WriteSingle(float value) noexcept = 0;
  virtual hresult WriteDouble(double value) noexcept = 0;
  virtual hresult WriteDateTime(DateTime value) noexcept = 0;
  virtual hresult WriteTimeSpan(TimeSpan value) noexcept = 0;
  virtual hresult WriteString(HSTRING value, std::uint32_t* code_units) noexcept = 0;
  virtual hresult MeasureString(HSTRING value, std::uint32_t* code_units) noexcept = 0;
  virtual hresult StoreAsync(IAsyncOperation<std::uint32_t>** operation) noexcept = 0;
  virtual hresult FlushAsync(IAsyncOperation<bool>** operation) noexcept = 0;
  // Hands the written bytes over as a new buffer and leaves the writer empty.
  virtual hresult DetachBuffer(IBuffer** buffer) noexcept = 0;
  virtual hresult DetachStream(IOutputStream** stream) noexcept = 0;

 protected:
  ~IDataWriter() = default;
};

// Factory of the class "Windows.Storage.Streams.DataWriter", over a stream.
struct IDataWriterFactory : IInspectable {
  static constexpr guid iid{0x338c67c2, 0x8b84, 0x4c2b, {0x9c, 0x50, 0x7b, 0x87, 0x67, 0x84, 0x7a, 0x1f}};
  virtual hresult CreateDataWriter(IOutputStream* stream, IDataWriter** writer) noexcept = 0;

 protected:
  ~IDataWriterFactory() = default;
};

}  // namespace ombrel
