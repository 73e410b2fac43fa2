/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, with well-formed text and
 * with input that must be replaced by U+FFFD. Two case tables pair an input with its exact
 * expected output; the first feeds a parameterized test, and both are replayed at shifting offsets
 * so that each sequence meets the borders of the block-wise ASCII path. The raw converters are
 * called with a null output to measure and with a real buffer to write, and a buffer that is too
 * small must come back untouched. The string wrappers are compared against the same expected text.
 */
#include <gtest/gtest.h>

#include <string>

#include "ombrel/runtime/Utf.h"

namespace {

// The name becomes part of a test's name through the generator below, so it must be unique and
// made of letters and digits.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// object's raw bytes.
void PrintTo(const Utf8Case& sequence, std::ostream* out) { *out << sequence.name; }

class RuntimeUtf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

// Converts in two passes: a null output yields the number of units, then a buffer of exactly that
// size is filled. The '#' fill makes a unit that was counted but not written show up in the
// caller's comparison. Empty text measures 0 and skips the second pass.
std::u16string Convert(const std::string& text) {
  std::u16string out(ombrel::utf8_to_utf16(text.data(), text.size(), nullptr, 0), u'#');
  if (!out.empty()) {
    EXPECT_EQ(ombrel::utf8_to_utf16(text.data(), text.size(), out.data(), out.size()), out.size());
  }
  return out;
}

TEST_P(RuntimeUtf8ToUtf16, MeasuresAndConverts) { EXPECT_EQ(Convert(GetParam().utf8), GetParam().utf16); }

// The number of U+FFFD follows how far a sequence was still valid. E2 82 is a proper start of a
// three-byte sequence, so both bytes give one replacement; after E0 the byte 80 is not allowed, so
// E0 80 80 gives three. Some literals are split because a hex escape would otherwise swallow a
// following letter such as b as another digit.
const Utf8Case utf8_cases[] = {
        Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "NativeTableReadError: x", u"NativeTableReadError: x"},
        Utf8Case{"TwoThreeFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
        Utf8Case{"LoneContinuation", "a\x80" "b", u"a\uFFFDb"},
        Utf8Case{"TruncatedAtEnd", "a\xE2\x82", u"a\uFFFD"},
        Utf8Case{"TruncatedBeforeAscii", "\xE2\x82" "A", u"\uFFFDA"},
        Utf8Case{"OverlongTwoByte", "\xC0\x80", u"\uFFFD\uFFFD"},
        Utf8Case{"OverlongThreeByte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"AboveLastScalar", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"InvalidLeadBytes", "\xF5\xFF" "z", u"\uFFFD\uFFFDz"},
        Utf8Case{"TruncatedFourByteThenValid", "\xF0\x9F\x98" "\xC3\xA9", u"\uFFFD\u00E9"}};

INSTANTIATE_TEST_SUITE_P(Sequences, RuntimeUtf8ToUtf16, testing::ValuesIn(utf8_cases),
                         [](const testing::TestParamInfo<Utf8Case>& param) { return param.param.name; });

// ASCII runs take a vector path in blocks of up to 64 units: every sequence
// at every offset of two blocks, with and without ASCII after it.
constexpr std::size_t block_offsets = 2 * 64 + 2;
// With 0 the input ends right at the sequence; 70 leaves more than a whole block of 64 after it.
constexpr std::size_t tails[] = {0, 70};

TEST(RuntimeUtf, Utf8SequencesAtEveryOffsetOfAVectorBlock) {
  for (const Utf8Case& sequence : utf8_cases) {
    for (std::size_t at = 0; at < block_offsets; ++at) {
      for (const std::size_t tail : tails) {
        // A 'z' cannot continue a UTF-8 sequence, so one expected value serves both tails: E2 82
        // gives one U+FFFD at the end of the text as well as before a 'z'.
        const std::string text = std::string(at, 'a') + sequence.utf8 + std::string(tail, 'z');
        const std::u16string expected = std::u16string(at, u'a') + sequence.utf16 + std::u16string(tail, u'z');
        EXPECT_EQ(Convert(text), expected) << sequence.name << " at " << at << ", " << tail << " after";
        EXPECT_EQ(ombrel::to_hstring(text).view(), expected) << sequence.name << " at " << at;
      }
    }
  }
}

struct Utf16Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

const Utf16Case utf16_cases[] = {
    {"FirstAboveAscii", u"\u0080", "\xC2\x80"},
    {"TwoAndThreeBytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
    {"LastOfThePlane", u"\uFFFF", "\xEF\xBF\xBF"},
    {"Pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"LoneHigh", u"\xD800", "\xEF\xBF\xBD"},
    {"LoneLow", u"\xDC00", "\xEF\xBF\xBD"},
    {"Reversed", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"HighThenAscii", u"\xDBFF" u"A", "\xEF\xBF\xBD" "A"},
};

TEST(RuntimeUtf, Utf16SequencesAtEveryOffsetOfAVectorBlock) {
  for (const Utf16Case& sequence : utf16_cases) {
    for (std::size_t at = 0; at < block_offsets; ++at) {
      for (const std::size_t tail : tails) {
        const std::u16string text = std::u16string(at, u'a') + sequence.utf16 + std::u16string(tail, u'z');
        const std::string expected = std::string(at, 'a') + sequence.utf8 + std::string(tail, 'z');
        EXPECT_EQ(ombrel::to_string(text), expected) << sequence.name << " at " << at << ", " << tail << " after";
        ASSERT_EQ(ombrel::utf16_to_utf8(text.data(), text.size(), nullptr, 0), expected.size());
        // One byte short: nothing is written, the leading ASCII run included.
        std::string short_output(expected.size() - 1, '#');
        // The buffer has at least one byte, since the shortest expected text here is the two bytes
        // of U+0080.
        EXPECT_EQ(ombrel::utf16_to_utf8(text.data(), text.size(), short_output.data(), short_output.size()), 0u);
        EXPECT_EQ(short_output, std::string(expected.size() - 1, '#')) << sequence.name << " at " << at;
      }
    }
  }
}

TEST(RuntimeUtf, AsciiTextOfEveryLengthAroundTheBlocksRoundTrips) {
  for (const std::size_t length : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 129u, 4099u}) {
    std::string utf8(length, '\0');
    // 37 is odd, so 128 consecutive positions take each ASCII value once. Position 17 gives 640 %
    // 128 = 0, so the longer texts contain a NUL and convert fully only if the length, not a
    // terminator, decides where they end.
    for (std::size_t i = 0; i < length; ++i) utf8[i] = static_cast<char>((i * 37 + 11) % 0x80);
    const ombrel::hstring text = ombrel::to_hstring(utf8);
    ASSERT_EQ(text.size(), length);
    for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(text.view()[i], static_cast<char16_t>(utf8[i])) << i;
    EXPECT_EQ(ombrel::to_string(text.view()), utf8) << length;
    EXPECT_EQ(ombrel::narrow_ascii_prefix(text.c_str(), length, nullptr), 0u) << "no output, nothing narrowed";
  }
}

TEST(RuntimeUtf, TooSmallOutputWritesNothing) {
  // Three units are needed and two are offered; the converter must report 0 instead of cutting the
  // text short.
  const std::string text = "abc";
  char16_t out[2] = {u'#', u'#'};
  EXPECT_EQ(ombrel::utf8_to_utf16(text.data(), text.size(), out, 2), 0u);
  EXPECT_EQ(out[0], u'#');
}

TEST(RuntimeUtf, Utf16ToUtf8ReplacesLoneSurrogates) {
  const std::u16string text = u"a\xD800" u"b\U0001F600";
  EXPECT_EQ(ombrel::to_string(text), "a\xEF\xBF\xBD" "b\xF0\x9F\x98\x80");
}

TEST(RuntimeUtf, Utf16ToUtf8AcrossTheEndOfALeadingAsciiRun) {
  // The leading ASCII run is copied in blocks of 32 units: every place the
  // first other unit can take around those blocks.
  for (const std::size_t ascii : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
    std::u16string text(ascii, u'A');
    std::string expected(ascii, 'A');
    // A two-byte character, a lone surrogate, an ASCII letter and a pair follow directly on the
    // run, so the first unit that ends it is not ASCII for any length.
    text += u"\u00E9\xD800" u"z\U0001F600";
    expected += "\xC3\xA9\xEF\xBF\xBD" "z\xF0\x9F\x98\x80";
    // Forty more ASCII units leave room for a full block of 32 after the mixed part.
    text += std::u16string(40, u'b');
    expected += std::string(40, 'b');
    EXPECT_EQ(ombrel::to_string(text), expected) << ascii << " ASCII units first";
  }
  // Three whole blocks and nothing else: the run ends together with the text.
  EXPECT_EQ(ombrel::to_string(std::u16string(96, u'=')), std::string(96, '='));
}

TEST(RuntimeUtf, HStringFromUtf8) {
  EXPECT_TRUE(ombrel::to_hstring("").empty());
  EXPECT_EQ(ombrel::to_hstring("caf\xC3\xA9").view(), u"caf\u00E9");
}

}  // namespace
