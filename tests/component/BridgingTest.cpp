#include <gtest/gtest.h>
#include <sys/mman.h>

#include "component/BufferBridge.h"
#include "component/DumpExcludedMemory.h"
#include "component/RuntimeString.h"
#include "ombrel/Buffers.h"
#include "ombrel/runtime/Utf.h"

namespace {

using namespace ombrel;
using sorvane::ByteVector;

TEST(ComponentBridging, EmptyBufferGivesAnEmptyVector) {
  EXPECT_TRUE(sorvane::BufferToBytes(make_buffer({}).get(), sorvane::ComponentMemory()).empty());
}

TEST(ComponentBridging, BytesRoundTripThroughANewBuffer) {
  for (std::size_t n : {0u, 1u, 255u, 4096u}) {
    ByteVector bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto buffer = sorvane::BytesToBuffer(bytes);
    std::uint32_t length = 0;
    check_hresult(buffer->get_Length(&length));
    EXPECT_EQ(length, n);
    EXPECT_EQ(sorvane::BufferToBytes(buffer.get(), sorvane::ComponentMemory()), bytes);
  }
}

TEST(ComponentBridging, CopyIsNotAView) {
  const std::vector<std::uint8_t> original{1, 2, 3};
  const auto buffer = make_buffer(original);
  ByteVector copy = sorvane::BufferToBytes(buffer.get(), sorvane::ComponentMemory());
  copy[0] = 9;
  EXPECT_EQ(buffer_bytes(buffer.get()), original);
}

TEST(ComponentBridging, Base64OfABuffer) {
  // Four bytes make one full group of three, Zm9v, and one byte left over, which becomes Yg and
  // two padding signs.
  EXPECT_EQ(sorvane::BufferToBase64String(sorvane::BytesToBuffer({'f', 'o', 'o', 'b'}).get()),
            std::u16string_view(u"Zm9vYg=="));
}

TEST(ComponentBridging, RuntimeStringsFromText) {
  EXPECT_TRUE(sorvane::RuntimeStringFromText(u"").empty());
  EXPECT_EQ(sorvane::RuntimeStringFromText(u"data is empty"), std::u16string_view(u"data is empty"));
  EXPECT_TRUE(sorvane::Utf8ToRuntimeString("").empty());
  // C3 A9 is a valid pair and becomes U+00E9. FF can't occur in UTF-8, so it becomes one U+FFFD
  // and the y after it survives.
  EXPECT_EQ(sorvane::Utf8ToRuntimeString("x\xC3\xA9\xFFy"), std::u16string_view(u"x\u00E9\uFFFDy"));
}

// The projection promises hresult_error or std::bad_alloc: more bytes than a
// buffer holds is an invalid argument, refused before a byte is read.
TEST(ProjectionBuffers, MoreBytesThanABufferHoldsAreAnInvalidArgument) {
  // This is 2^32, which cut to 32 bits would be 0 and pass for an empty buffer.
  constexpr std::size_t size = std::size_t{UINT32_MAX} + 1;
  void* reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);  // address space only: nothing can be read there
  try {
    make_buffer(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(reserved), size));
    ADD_FAILURE() << "a buffer was made";
  } catch (const hresult_error& error) {
    EXPECT_EQ(error.code(), hr::invalid_argument);
    EXPECT_FALSE(to_string(error.message()).empty());
  } catch (...) {
    ADD_FAILURE() << "not an hresult_error";
  }
  munmap(reserved, size);
}

}  // namespace
