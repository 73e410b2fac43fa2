/*
 * Checks buffers, the data reader and writer, and the activation that creates them. Small helpers
 * obtain factories and wrap the calls that make a reader or a buffer or expose a buffer's raw
 * bytes. The stream tests centre on the difference between capacity, what a buffer can hold, and
 * length, how much of it is valid: a read must respect both, even when the buffer changes or
 * misreports them. The activation tests cover class names, the error for an unknown class and the
 * count of live objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/Streams.h"

namespace {

using namespace ombrel;

com_ptr<IDataReader> ReaderOver(IBuffer* buffer) {
  com_ptr<IDataReader> reader;
  check_hresult(get_activation_factory<IDataReaderStatics>(class_names::data_reader)->FromBuffer(buffer, reader.put()));
  return reader;
}

com_ptr<IBuffer> NewBuffer(std::uint32_t capacity) {
  com_ptr<IBuffer> buffer;
  check_hresult(get_activation_factory<IBufferFactory>(class_names::buffer)->Create(capacity, buffer.put()));
  return buffer;
}

// The pointer is borrowed from the buffer and is good only while the buffer is held; nothing here
// is to be freed.
std::uint8_t* BytesOf(const com_ptr<IBuffer>& buffer) {
  std::uint8_t* bytes = nullptr;
  check_hresult(buffer.as<IBufferByteAccess>()->Buffer(&bytes));
  return bytes;
}

TEST(RuntimeStreams, WrittenBytesComeBackFromADetachedBuffer) {
  com_ptr<IInspectable> instance;
  check_hresult(get_activation_factory<IActivationFactory>(class_names::data_writer)->ActivateInstance(instance.put()));
  const auto writer = instance.as<IDataWriter>();
  const std::vector<std::uint8_t> first{1, 2, 3}, second{4, 5};
  check_hresult(writer->WriteBytes(3, first.data()));
  // A second write appends to the first, so the detached buffer holds both in order.
  check_hresult(writer->WriteBytes(2, second.data()));
  com_ptr<IBuffer> buffer;
  check_hresult(writer->DetachBuffer(buffer.put()));
  std::uint32_t length = 0;
  check_hresult(buffer->get_Length(&length));
  ASSERT_EQ(length, 5u);

  std::vector<std::uint8_t> read(5);
  check_hresult(ReaderOver(buffer.get())->ReadBytes(5, read.data()));
  EXPECT_EQ(read, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

  // Detaching hands the content over and leaves the writer usable: a second detach succeeds and
  // gives a buffer of length zero.
  com_ptr<IBuffer> empty;  // the writer was left empty
  check_hresult(writer->DetachBuffer(empty.put()));
  check_hresult(empty->get_Length(&length));
  EXPECT_EQ(length, 0u);
}

// Storage from 32 MiB on is a mapping of its own: a writer that grows into
// it keeps every byte written before, a new buffer of that size is zeroed,
// and Base64 of such a buffer reads back to the same bytes.
TEST(RuntimeStreams, BuffersOfMappedStorageHoldTheirBytes) {
  // 34,603,013 bytes, past the 32 MiB threshold. The length leaves 2 when divided by 3, so the
  // Base64 text also ends in padding.
  const std::size_t size = (33u << 20) + 5;
  std::vector<std::uint8_t> bytes(size);
  // i * 131 alone repeats every 256 bytes. Adding the number of the megabyte makes neighbouring
  // megabytes differ, so a block copied to the wrong one is noticed.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 20));
  com_ptr<IInspectable> instance;
  check_hresult(get_activation_factory<IActivationFactory>(class_names::data_writer)->ActivateInstance(instance.put()));
  const auto writer = instance.as<IDataWriter>();
  check_hresult(writer->WriteBytes(1 << 20, bytes.data()));  // grows from below the threshold to above it
  check_hresult(writer->WriteBytes(static_cast<std::uint32_t>(size - (1 << 20)), bytes.data() + (1 << 20)));
  com_ptr<IBuffer> written;
  check_hresult(writer->DetachBuffer(written.put()));
  std::uint32_t length = 0;
  check_hresult(written->get_Length(&length));
  ASSERT_EQ(length, size);
  // Compared through the raw storage, so the check does not depend on the reader.
  EXPECT_EQ(std::memcmp(BytesOf(written), bytes.data(), size), 0);

  const auto statics = get_activation_factory<ICryptographicBufferStatics>(class_names::cryptographic_buffer);
  hstring text;
  check_hresult(statics->EncodeToBase64String(written.get(), text.put()));
  com_ptr<IBuffer> decoded;
  check_hresult(statics->DecodeFromBase64String(text.get(), decoded.put()));
  check_hresult(decoded->get_Length(&length));
  ASSERT_EQ(length, size);
  EXPECT_EQ(std::memcmp(BytesOf(decoded), bytes.data(), size), 0);

  const com_ptr<IBuffer> zeroed = NewBuffer(static_cast<std::uint32_t>(size));
  const std::uint8_t* storage = BytesOf(zeroed);
  // The count equals the size only if each byte is zero.
  EXPECT_EQ(std::count(storage, storage + size, 0), static_cast<std::ptrdiff_t>(size));
}

TEST(RuntimeStreams, ReaderNeverReadsPastTheLength) {
  const com_ptr<IBuffer> buffer = NewBuffer(16);
  // Fills the whole capacity, so that a read past the length would bring back 0x77 instead of
  // failing unnoticed.
  std::memset(BytesOf(buffer), 0x77, 16);
  check_hresult(buffer->put_Length(4));
  const auto reader = ReaderOver(buffer.get());
  std::uint32_t unconsumed = 0;
  check_hresult(reader->get_UnconsumedBufferLength(&unconsumed));
  EXPECT_EQ(unconsumed, 4u);
  std::vector<std::uint8_t> read(16, 0);
  // A refused read consumes nothing: after it 3 of the 4 bytes can still be read, then 2 are
  // refused with 1 left, and that last one is still delivered.
  EXPECT_EQ(reader->ReadBytes(5, read.data()), hr::bounds);
  EXPECT_EQ(reader->ReadBytes(3, read.data()), hr::ok);
  EXPECT_EQ(reader->ReadBytes(2, read.data() + 3), hr::bounds);
  EXPECT_EQ(reader->ReadBytes(1, read.data() + 3), hr::ok);
  // The fifth byte is still zero, so no refused read wrote beyond the valid data.
  EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 5), (std::vector<std::uint8_t>{0x77, 0x77, 0x77, 0x77, 0}));
}

TEST(RuntimeStreams, ReaderAlsoFollowsABufferThatShrank) {
  const com_ptr<IBuffer> buffer = NewBuffer(8);
  check_hresult(buffer->put_Length(8));
  const auto reader = ReaderOver(buffer.get());
  // The reader was made when 8 bytes were valid. It must go by the length at the time of the read,
  // or it would return bytes that are no longer valid.
  check_hresult(buffer->put_Length(2));
  std::uint8_t read[8];
  EXPECT_EQ(reader->ReadBytes(8, read), hr::bounds);
}

TEST(RuntimeStreams, CountZeroStillNeedsADestination) {
  const com_ptr<IBuffer> buffer = NewBuffer(0);
  const auto reader = ReaderOver(buffer.get());
  std::uint8_t placeholder = 0;
  // The destination is checked even when nothing is to be copied, so a caller with an empty vector
  // has to pass some real address.
  EXPECT_EQ(reader->ReadBytes(0, nullptr), hr::pointer);
  EXPECT_EQ(reader->ReadBytes(0, &placeholder), hr::ok);
}

TEST(RuntimeStreams, LengthBeyondCapacityIsRefused) {
  const com_ptr<IBuffer> buffer = NewBuffer(4);
  // The length may grow up to the capacity but not past it; storage is fixed when the buffer is
  // created.
  EXPECT_EQ(buffer->put_Length(5), hr::invalid_argument);
  std::uint32_t capacity = 0;
  check_hresult(buffer->get_Capacity(&capacity));
  EXPECT_EQ(capacity, 4u);
}

// A buffer of someone else's that claims more valid bytes than it can hold.
class OverstatedBuffer final : public implements<OverstatedBuffer, IBuffer, IBufferByteAccess> {
 public:
  // Reports the true size, 10, while get_Length below claims 100. The contradiction between the
  // two is what readers and encoders must detect.
  hresult get_Capacity(std::uint32_t* capacity) noexcept override {
    *capacity = static_cast<std::uint32_t>(storage_.size());
    return hr::ok;
  }
  hresult get_Length(std::uint32_t* length) noexcept override {
    *length = 100;
    return hr::ok;
  }
  hresult put_Length(std::uint32_t) noexcept override { return hr::not_implemented; }
  hresult Buffer(std::uint8_t** bytes) noexcept override {
    *bytes = storage_.data();
    return hr::ok;
  }

 private:
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(10, 0x42);
};

TEST(RuntimeStreams, LengthBeyondCapacityIsNeverRead) {
  const auto buffer = make_self<OverstatedBuffer>();
  std::vector<std::uint8_t> read(100, 0);
  EXPECT_EQ(ReaderOver(buffer.as<IBuffer>().get())->ReadBytes(100, read.data()), hr::bounds);
  // Even one byte, which the storage does hold, is refused: the inconsistent buffer is rejected as
  // a whole, not just the part beyond its capacity.
  EXPECT_EQ(ReaderOver(buffer.as<IBuffer>().get())->ReadBytes(1, read.data()), hr::bounds);
  HSTRING text = nullptr;
  EXPECT_EQ(get_activation_factory<ICryptographicBufferStatics>(class_names::cryptographic_buffer)
                ->EncodeToBase64String(buffer.as<IBuffer>().get(), &text),
            hr::bounds);
  // The failed encoding leaves no string behind, so there is nothing to delete.
  EXPECT_EQ(text, nullptr);
}

TEST(RuntimeActivation, UnknownClassIsNotRegistered) {
  const hstring name(u"Ombrel.Storage.Streams.datareader");
  com_ptr<IActivationFactory> factory;
  EXPECT_EQ(get_activation_factory(name.get(), guid_of<IActivationFactory>(), factory.put_void()),
            hr::class_not_registered);
  EXPECT_FALSE(factory);
  try {
    // The failed lookup left the requested name as error information on this thread. Checking the
    // same code picks it up as the message, so no other failing call may come in between.
    check_hresult(hr::class_not_registered);
    FAIL();
  } catch (const hresult_error& error) {
    EXPECT_EQ(error.message(), name);
  }
}

TEST(RuntimeActivation, FactoriesAreAgileAndNamed) {
  for (std::u16string_view name : {class_names::buffer, class_names::data_reader, class_names::data_writer,
                                   class_names::cryptographic_buffer}) {
    // Each name is activated in turn, and the factory must report that same name as its runtime
    // class.
    const auto factory = get_activation_factory<IActivationFactory>(name);
    EXPECT_TRUE(factory.try_as<IAgileObject>());
    hstring class_name;
    check_hresult(factory->GetRuntimeClassName(class_name.put()));
    EXPECT_EQ(class_name, name);
  }
}

TEST(RuntimeActivation, RuntimeObjectsAreCountedUntilReleased) {
  const std::uint32_t before = runtime_object_count();
  {
    const com_ptr<IBuffer> buffer = NewBuffer(1);
    // Only a rise is required here, whereas the count must return exactly to its start once the
    // buffer is released.
    EXPECT_GT(runtime_object_count(), before);
  }
  EXPECT_EQ(runtime_object_count(), before);
}

}  // namespace
