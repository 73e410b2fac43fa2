// The buffer sorvane_encrypt lends the component over the caller's bytes:
// read in place while lent, empty and handing out no bytes at all once
// revoked, refused beyond what a buffer holds as make_buffer refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "capi/BorrowedBuffer.h"
#include "ombrel/Buffers.h"

namespace {

using sorvane::capi::BorrowedBuffer;
using sorvane::capi::BorrowedData;

// The pointer that the buffer's byte access hands out, and its result code.
std::pair<std::uint8_t*, ombrel::hresult> BytesOf(ombrel::IBuffer* buffer) {
  std::uint8_t* bytes = nullptr;
  const ombrel::hresult code = ombrel::com_ptr<ombrel::IBuffer>(buffer).as<ombrel::IBufferByteAccess>()->Buffer(&bytes);
  return {bytes, code};
}

ombrel::hresult ReadFailure(ombrel::IBuffer* buffer) {
  try {
    ombrel::buffer_bytes(buffer);
  } catch (const ombrel::hresult_error& error) {
    return error.code();
  }
  return ombrel::hr::ok;
}

TEST(BorrowedBuffer, LendsTheBytesInPlaceUntilRevoked) {
  const std::array<std::uint8_t, 5> data{1, 2, 3, 4, 5};
  const auto buffer = ombrel::make_self<BorrowedBuffer>(data.data(), static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(BytesOf(buffer.get()), std::make_pair(const_cast<std::uint8_t*>(data.data()), ombrel::hr::ok));
  EXPECT_EQ(ombrel::buffer_bytes(buffer.get()), std::vector<std::uint8_t>(data.begin(), data.end()));
  EXPECT_EQ(buffer->put_Length(6), ombrel::hr::invalid_argument);
  EXPECT_EQ(buffer->put_Length(2), ombrel::hr::ok);
  EXPECT_EQ(ombrel::buffer_bytes(buffer.get()), (std::vector<std::uint8_t>{1, 2}));

  buffer->Revoke();
  std::uint32_t length = 1, capacity = 1;
  EXPECT_EQ(buffer->get_Length(&length), ombrel::hr::ok);
  EXPECT_EQ(buffer->get_Capacity(&capacity), ombrel::hr::ok);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(capacity, 0u);
  EXPECT_EQ(BytesOf(buffer.get()), std::make_pair(static_cast<std::uint8_t*>(nullptr), BorrowedBuffer::revoked));
  EXPECT_EQ(buffer->put_Length(1), ombrel::hr::invalid_argument);
  EXPECT_EQ(ReadFailure(buffer.get()), BorrowedBuffer::revoked);
}

// A reader takes the length, then the pointer, in two calls: a revocation
// between them must not pair the length with bytes that are not the caller's.
TEST(BorrowedBuffer, ALengthReadBeforeTheRevocationMeetsNoBytesAfterIt) {
  const std::array<std::uint8_t, 64> data{};
  const auto buffer = ombrel::make_self<BorrowedBuffer>(data.data(), static_cast<std::uint32_t>(data.size()));
  std::uint32_t length = 0;
  ASSERT_EQ(buffer->get_Length(&length), ombrel::hr::ok);
  ASSERT_EQ(length, data.size());
  buffer->Revoke();
  EXPECT_EQ(BytesOf(buffer.get()).second, BorrowedBuffer::revoked);
}

TEST(BorrowedBuffer, AnEmptyLendOfNoPointerIsAnEmptyBuffer) {
  const auto buffer = ombrel::make_self<BorrowedBuffer>(nullptr, 0u);
  EXPECT_EQ(BytesOf(buffer.get()).second, ombrel::hr::ok);
  EXPECT_TRUE(ombrel::buffer_bytes(buffer.get()).empty());
}

TEST(BorrowedBuffer, ARefHeldPastTheScopeSeesAnEmptyBufferWithoutBytes) {
  const std::array<std::uint8_t, 3> data{7, 8, 9};
  ombrel::com_ptr<ombrel::IBuffer> kept;
  {
    const BorrowedData borrowed(data);
    kept = ombrel::com_ptr<ombrel::IBuffer>(borrowed.get());
    EXPECT_EQ(ombrel::buffer_bytes(kept.get()), (std::vector<std::uint8_t>{7, 8, 9}));
  }
  std::uint32_t length = 1;
  EXPECT_EQ(kept->get_Length(&length), ombrel::hr::ok);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ReadFailure(kept.get()), BorrowedBuffer::revoked);
}

TEST(BorrowedBuffer, MoreBytesThanABufferHoldsAreRefusedLikeMakeBuffer) {
  const std::uint8_t byte = 0;
  // The span claims 4294967296 bytes, one more than a 32-bit length can express. Both calls must
  // therefore refuse on the size alone, before reading past the first byte.
  const std::span<const std::uint8_t> too_many(&byte, std::size_t{UINT32_MAX} + 1);  // only `byte` exists
  // Turns a refusal into a code and a message that can be compared. If nothing is thrown the
  // result is ok with empty text.
  auto refusal = [](auto&& make) -> std::pair<ombrel::hresult, std::u16string> {
    try {
      make();
    } catch (const ombrel::hresult_error& error) {
      return {error.code(), std::u16string(error.message().view())};
    }
    return {ombrel::hr::ok, u""};
  };
  const auto borrowed = refusal([&] { BorrowedData data(too_many); });
  // Checked on its own, because the comparison below would also hold if both calls succeeded.
  EXPECT_EQ(borrowed.first, ombrel::hr::invalid_argument);
  EXPECT_EQ(borrowed, refusal([&] { ombrel::make_buffer(too_many); }));
}

}  // namespace
