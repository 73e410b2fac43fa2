/*
 * Checks the runtime's Base64 encoder through the same activation calls a client uses. Bytes enter
 * through a data writer, leave it as a detached buffer, and the cryptographic statics turn that
 * buffer into an hstring, which is narrowed for comparison. Expected text comes from fixed vectors
 * or from a deliberately simple encoder kept here, and one test decodes back to the original bytes
 * instead. Lengths are swept because the tail of the input, where padding arises, is handled
 * differently from its bulk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/Streams.h"
#include "ombrel/runtime/Utf.h"

namespace {

using namespace ombrel;

com_ptr<IBuffer> BufferOf(const std::vector<std::uint8_t>& bytes) {
  com_ptr<IInspectable> instance;
  check_hresult(get_activation_factory<IActivationFactory>(class_names::data_writer)->ActivateInstance(instance.put()));
  auto writer = instance.as<IDataWriter>();
  // data() of an empty vector may be null, so empty input passes the address of a real byte
  // together with a count of zero.
  const std::uint8_t none = 0;
  check_hresult(writer->WriteBytes(static_cast<std::uint32_t>(bytes.size()), bytes.empty() ? &none : bytes.data()));
  com_ptr<IBuffer> buffer;
  check_hresult(writer->DetachBuffer(buffer.put()));
  return buffer;
}

// A failing call throws from check_hresult, so a refused buffer ends the test as an exception and
// never passes for empty text.
std::string Base64(const com_ptr<IBuffer>& buffer) {
  auto statics = get_activation_factory<ICryptographicBufferStatics>(class_names::cryptographic_buffer);
  hstring text;
  check_hresult(statics->EncodeToBase64String(buffer.get(), text.put()));
  return to_string(text);
}

struct Base64Case {
  std::vector<std::uint8_t> bytes;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup and names a case by its expected text instead
// of dumping the struct.
void PrintTo(const Base64Case& vector, std::ostream* out) { *out << '"' << vector.text << '"'; }

class RuntimeBase64 : public testing::TestWithParam<Base64Case> {};

TEST_P(RuntimeBase64, EncodesWithPaddingAndNoLineBreaks) { EXPECT_EQ(Base64(BufferOf(GetParam().bytes)), GetParam().text); }

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The vectors of RFC 4648 section 10, and both characters beyond the letters and digits.
INSTANTIATE_TEST_SUITE_P(Vectors, RuntimeBase64,
                         testing::Values(Base64Case{{}, ""}, Base64Case{Bytes("f"), "Zg=="},
                                         Base64Case{Bytes("fo"), "Zm8="}, Base64Case{Bytes("foo"), "Zm9v"},
                                         Base64Case{Bytes("foob"), "Zm9vYg=="}, Base64Case{Bytes("fooba"), "Zm9vYmE="},
                                         Base64Case{Bytes("foobar"), "Zm9vYmFy"},
                                         Base64Case{{0xFB, 0xFF, 0xBF}, "+/+/"}, Base64Case{{0x00, 0x00}, "AAA="}));

TEST(RuntimeBase64Length, IsFourCharactersPerStartedGroup) {
  for (std::size_t n = 1; n <= 200; ++n) {
    const std::string text = Base64(BufferOf(std::vector<std::uint8_t>(n, 0xA5)));
    // Integer division rounds up to whole groups: n = 3 gives 5 / 3 = 1 group and 4 characters, n
    // = 4 gives 6 / 3 = 2 groups and 8.
    EXPECT_EQ(text.size(), 4 * ((n + 2) / 3)) << n;
    // At n = 200 the text has 268 characters, well past the 76 at which MIME encoders break lines,
    // so a break would show up here.
    EXPECT_EQ(text.find_first_of("\r\n \t"), std::string::npos);
  }
}

// Every byte value at each of the three places of a group, so every
// character lands in each of the four places of its group.
TEST(RuntimeBase64Length, EveryByteAtEveryPlaceDecodesBack) {
  std::vector<std::uint8_t> bytes;
  for (int shift = 0; shift < 3; ++shift)
    for (int value = 0; value < 256; ++value) {
      // This byte lands at index 2 * (256 * shift + value). As 256 leaves 1 when divided by 3,
      // each shift moves the same value to another place of its group: value 0 sits at 0, 512 and
      // 1024, which are places 0, 2 and 1.
      bytes.push_back(static_cast<std::uint8_t>(value));
      bytes.push_back(static_cast<std::uint8_t>(value * 7 + shift));
    }
  auto statics = get_activation_factory<ICryptographicBufferStatics>(class_names::cryptographic_buffer);
  for (std::size_t cut = 0; cut < 3; ++cut) {
    // The 1536 bytes lose 0, 1 or 2 at the front, so the three rounds end with no padding, one '='
    // and two.
    const std::vector<std::uint8_t> part(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
    hstring text;
    check_hresult(statics->EncodeToBase64String(BufferOf(part).get(), text.put()));
    com_ptr<IBuffer> decoded;
    check_hresult(statics->DecodeFromBase64String(text.get(), decoded.put()));
    com_ptr<IDataReader> reader;
    check_hresult(get_activation_factory<IDataReaderStatics>(class_names::data_reader)->FromBuffer(decoded.get(), reader.put()));
    std::uint32_t length = 0;
    check_hresult(decoded->get_Length(&length));
    std::vector<std::uint8_t> back(length);
    check_hresult(reader->ReadBytes(length, back.data()));
    // Comparing whole vectors also checks the decoded length, since back was sized from it.
    EXPECT_EQ(back, part) << cut;
  }
}

// Six bits at a time, the plainest way: the oracle for long inputs, whose
// bulk the encoder takes many bytes at a time and whose end it takes singly.
std::string PlainBase64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t bits = 0;
  std::uint32_t pending = 0;
  for (const std::uint8_t byte : bytes) {
    // Old bits are never cleared; they shift out at the top, and the mask below picks just the six
    // wanted.
    pending = pending << 8 | byte;
    for (bits += 8; bits >= 6; bits -= 6) text += alphabet[(pending >> (bits - 6)) & 0x3F];
  }
  // Two or four bits can be left, filled with zeros on the right. For "f" (0x66) the loop emits
  // 0x66 >> 2 = 25, 'Z', and leaves two bits; 0x660 & 0x3F = 32 gives 'g', and padding completes
  // "Zg==".
  if (bits != 0) text += alphabet[(pending << (6 - bits)) & 0x3F];
  while (text.size() % 4 != 0) text += '=';
  return text;
}

TEST(RuntimeBase64Length, LongInputsOfEveryLengthModuloFortyEightMatchThePlainEncoding) {
  std::vector<std::uint8_t> bytes(1000 + 48);
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    // A fixed seed makes each run use the same bytes. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  // Lengths run from 1048 down to 1001, 48 in a row, so each remainder modulo 48 occurs once.
  for (std::size_t less = 0; less < 48; ++less) {
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(less));
    EXPECT_EQ(Base64(BufferOf(part)), PlainBase64(part)) << part.size();
  }
}

// Every length around the vector steps (12 bytes read 16 at a time, 48 read
// 64 at a time) and the single groups after them.
TEST(RuntimeBase64Length, EveryShortLengthMatchesThePlainEncoding) {
  std::vector<std::uint8_t> bytes(300);
  std::uint32_t state = 777;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Base64(BufferOf(part)), PlainBase64(part)) << length;
  }
}

TEST(RuntimeBase64Length, EncodesOnlyTheValidBytes) {
  com_ptr<IBuffer> buffer;
  check_hresult(get_activation_factory<IBufferFactory>(class_names::buffer)->Create(8, buffer.put()));
  check_hresult(buffer->put_Length(2));  // storage is zeroed: six more zero bytes follow
  // Encoding the whole capacity of 8 would give 12 characters; the 2 valid bytes give 4.
  EXPECT_EQ(Base64(buffer), "AAA=");
}

}  // namespace
