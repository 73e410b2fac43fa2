/*
 * Checks decode_base64 against tables of accepted and refused texts, giving each text once as
 * bytes and once as UTF-16, then checks the same rules through the activated cryptographic buffer
 * class. Line ends read as nothing, but they count in the offsets that refusals report. A refusal
 * leaves the output empty and names a reason and a place, and stray characters are reported ahead
 * of faults in length or padding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Base64Decode.h"
#include "ombrel/runtime/Buffer.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/HString.h"
#include "ombrel/runtime/Utf.h"

namespace {

using namespace ombrel;

// Takes the characters as they are, so an expected result can be written as plain text.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct Accepted {
  std::string text;
  std::vector<std::uint8_t> bytes;
};

// Prints only the text, in escaped form, so line ends and control characters show up in a failure
// message.
void PrintTo(const Accepted& c, std::ostream* out) { *out << testing::PrintToString(c.text); }

class RuntimeBase64Accepts : public testing::TestWithParam<Accepted> {};

TEST_P(RuntimeBase64Accepts, GivesTheBytes) {
  // The leftover byte shows that decoding replaces the old contents: for the empty text the vector
  // must come back empty, not holding 0xEE.
  std::vector<std::uint8_t> bytes{0xEE};
  base64_error error;
  ASSERT_TRUE(decode_base64(GetParam().text, bytes, error)) << error.reason << " at " << error.offset;
  EXPECT_EQ(bytes, GetParam().bytes);
  const std::u16string wide(GetParam().text.begin(), GetParam().text.end());
  ASSERT_TRUE(decode_base64(wide, bytes, error));
  EXPECT_EQ(bytes, GetParam().bytes);
}

// Puts a line end after each piece, the last one included. The width must be above zero, or the
// loop would not advance. A width of 7 or 1 makes line ends fall inside groups of four.
std::string WrappedEvery(std::size_t width, const std::string& text, const char* lineEnd) {
  std::string wrapped;
  for (std::size_t at = 0; at < text.size(); at += width) wrapped += text.substr(at, width) + lineEnd;
  return wrapped;
}

// Encodes 75 bytes, a multiple of three, so the 100 characters carry no padding. At width 76 they
// form lines of 76 and 24.
const std::string kLong = "VGhlIGFwcGxpY2F0aW9uIG5ldmVyIGhvbGRzIHRoZSBrZXk6IGl0IGhhbmRzIHRoZSBjb21wb25lbnQgYSBjaXBoZXIgdGFibGUu";
const std::vector<std::uint8_t> kLongBytes =
    Bytes("The application never holds the key: it hands the component a cipher table.");

// The text "+/+/" uses the two highest values, 62 and 63: 111110 111111 111110 111111 regroups
// into 0xFB 0xFF 0xBF.
INSTANTIATE_TEST_SUITE_P(
    Texts, RuntimeBase64Accepts,
    testing::Values(Accepted{"", {}}, Accepted{"Zg==", Bytes("f")}, Accepted{"Zm8=", Bytes("fo")},
                    Accepted{"Zm9v", Bytes("foo")}, Accepted{"Zm9vYmFy", Bytes("foobar")},
                    Accepted{"+/+/", {0xFB, 0xFF, 0xBF}}, Accepted{"\n", {}}, Accepted{"Zm9vYg==\n", Bytes("foob")},
                    Accepted{"Zm9v\r\nYmE=\r\n", Bytes("fooba")}, Accepted{"Zm\n9v\nYg\n==\n", Bytes("foob")},
                    // A CR alone is a line end too; blank lines and line ends at either end read as nothing.
                    Accepted{"Zm9v\rYmFy\r", Bytes("foobar")}, Accepted{"\r\n\nZm9v\n\n\r\n\n", Bytes("foo")},
                    Accepted{"\r\r\n\n", {}},
                    Accepted{WrappedEvery(76, kLong, "\n"), kLongBytes}, Accepted{WrappedEvery(64, kLong, "\r\n"), kLongBytes},
                    Accepted{WrappedEvery(7, kLong, "\n"), kLongBytes}, Accepted{WrappedEvery(1, kLong, "\n"), kLongBytes}));

// The offset is an index into the text as given, line ends included.
struct Refused {
  std::string text;
  std::string reason;
  std::size_t offset;
};

void PrintTo(const Refused& c, std::ostream* out) { *out << testing::PrintToString(c.text); }

class RuntimeBase64Refuses : public testing::TestWithParam<Refused> {};

TEST_P(RuntimeBase64Refuses, SaysWhyAndWhere) {
  std::vector<std::uint8_t> bytes{0xEE};
  base64_error error;
  ASSERT_FALSE(decode_base64(GetParam().text, bytes, error));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(error.reason, GetParam().reason);
  EXPECT_EQ(error.offset, GetParam().offset);
  // The wide form, one character per byte, is refused alike.
  const std::u16string wide(GetParam().text.begin(), GetParam().text.end());
  // Filled again because the first refusal emptied it; otherwise the check below would pass
  // without the wide form clearing anything.
  bytes = {0xEE};
  // A byte above 0x7F widens to a unit outside ASCII whether char is signed or not, so it is
  // refused at the same offset.
  ASSERT_FALSE(decode_base64(wide, bytes, error));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(error.reason, GetParam().reason);
  EXPECT_EQ(error.offset, GetParam().offset);
}

// A wrong length is no single character's fault, so that refusal carries this value instead of a
// position.
constexpr std::size_t kNone = base64_error::no_offset;

// In "Zh==" the h is 33, or 100001. Its top two bits complete the byte, and the low four, 0001,
// should be zero, so offset 1 is named. In "Zm9=" the 9 is 61, or 111101, whose low two bits are
// 01, hence offset 2. "Zg==Zg=*" shows the order of checks: the star at 7 is named although
// padding already stands too early at 2.
INSTANTIATE_TEST_SUITE_P(
    Texts, RuntimeBase64Refuses,
    testing::Values(
        // Padding bits that another encoder would have left zero: only one text per bytes.
        Refused{"Zh==", "padding bits that are not zero", 1}, Refused{"Zm9=", "padding bits that are not zero", 2},
        Refused{"Zm9vYh==", "padding bits that are not zero", 5},
        // Blanks are not line ends. Every character is checked before the length, so a stray one
        // is named where it stands whatever the length comes to.
        Refused{"Zm9v YmFy", "an invalid character", 4}, Refused{"AAAA AAAA", "an invalid character", 4},
        Refused{"Zm9v    ", "an invalid character", 4}, Refused{"Zm9v\t\t\t\t", "an invalid character", 4},
        Refused{"Zm9vYmFy ", "an invalid character", 8}, Refused{"Zm9v\fYmFy", "an invalid character", 4},
        Refused{"Zm9v\vYmFy", "an invalid character", 4}, Refused{"Zm9v\r\n\tYmFy", "an invalid character", 6},
        // A NUL, a byte-order mark and a UTF-8 sequence: the first byte outside the alphabet.
        Refused{std::string("AAAA\0", 5), "an invalid character", 4},
        Refused{"\xEF\xBB\xBF" "AAAA", "an invalid character", 0}, Refused{"AAA\xC3\xA9", "an invalid character", 3},
        // Characters before padding: a stray one after misplaced padding is named first.
        Refused{"Zg==Zg=*", "an invalid character", 7}, Refused{"Zg==*", "an invalid character", 4},
        // Padding only at the end of the last group.
        Refused{"Zg==Zg==", "padding before its end", 2}, Refused{"Z===", "padding before its end", 1},
        Refused{"====", "padding before its end", 0}, Refused{"Zm=v", "a character after its padding", 3},
        Refused{"Zm9v\n=AAA", "padding before its end", 5},
        // Other alphabets and stray characters; offsets count line ends too.
        Refused{"Zm9-", "an invalid character", 3}, Refused{"Zm9_", "an invalid character", 3},
        Refused{"Zm9v\n*AAA", "an invalid character", 5}, Refused{"Zm9\x80", "an invalid character", 3},
        Refused{std::string("Zm9\0", 4), "an invalid character", 3},
        Refused{"Zm9", "a length that is not a multiple of four characters", kNone},
        Refused{"Zg=\r\n", "a length that is not a multiple of four characters", kNone},
        Refused{"Zm9vY\n", "a length that is not a multiple of four characters", kNone}));

TEST(RuntimeBase64Class, DecodesWhatItEncodesAndRefusesWithInvalidArgument) {
  auto statics = get_activation_factory<ICryptographicBufferStatics>(class_names::cryptographic_buffer);
  hstring text;
  const std::u16string wrapped = u"Zm9v\r\nYmFy\n";
  check_hresult(create_string(wrapped.data(), static_cast<std::uint32_t>(wrapped.size()), text.put()));
  com_ptr<IBuffer> buffer;
  ASSERT_EQ(statics->DecodeFromBase64String(text.get(), buffer.put()), hr::ok);
  hstring again;
  // Encoding writes no line ends, so the wrapped input comes back as one unbroken line.
  ASSERT_EQ(statics->EncodeToBase64String(buffer.get(), again.put()), hr::ok);
  EXPECT_EQ(to_string(again), "Zm9vYmFy");

  com_ptr<IBuffer> empty;
  // A null HSTRING is the empty string, so this succeeds and gives a real buffer of length zero,
  // not a null one.
  ASSERT_EQ(statics->DecodeFromBase64String(nullptr, empty.put()), hr::ok);
  // Starts at 1, so the zero below must have been written by get_Length.
  std::uint32_t length = 1;
  check_hresult(empty->get_Length(&length));
  EXPECT_EQ(length, 0u);

  hstring bad;
  check_hresult(create_string(u"Zh==", 4, bad.put()));
  com_ptr<IBuffer> refused;
  // The class reduces the refusal to one code and leaves the output pointer null.
  EXPECT_EQ(statics->DecodeFromBase64String(bad.get(), refused.put()), hr::invalid_argument);
  EXPECT_EQ(refused.get(), nullptr);
  // Both arguments are bad here, and the missing output pointer is the one reported.
  EXPECT_EQ(statics->DecodeFromBase64String(bad.get(), nullptr), hr::pointer);
}

}  // namespace
