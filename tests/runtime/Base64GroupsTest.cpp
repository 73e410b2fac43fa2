// Long Base64 texts, whose groups ahead of the last one the decoder takes
// four characters at a time: a line end, a stray character or a misplaced
// "=" at any offset of any group still reads, or is refused, exactly as one
// character at a time would.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ombrel/runtime/Base64Decode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 17 groups of four characters, the last with one "=": 50 bytes.
const std::string kText = "VGhlIHRhYmxlIGlzIGtleS1lcXVpdmFsZW50OiBrZWVwIGl0IGxpa2UgdGhlIGtleS4=";

Bytes Decoded(const std::string& text) {
  Bytes bytes;
  ombrel::base64_error error;
  EXPECT_TRUE(ombrel::decode_base64(text, bytes, error)) << error.reason << " at " << error.offset << " in " << text;
  return bytes;
}

ombrel::base64_error Refusal(const std::string& text) {
  Bytes bytes{0xEE};
  ombrel::base64_error error;
  EXPECT_FALSE(ombrel::decode_base64(text, bytes, error)) << text;
  EXPECT_TRUE(bytes.empty());
  const std::u16string wide(text.begin(), text.end());
  ombrel::base64_error wideError;
  EXPECT_FALSE(ombrel::decode_base64(wide, bytes, wideError)) << text;
  EXPECT_EQ(std::string(wideError.reason), error.reason);
  EXPECT_EQ(wideError.offset, error.offset);
  return error;
}

TEST(RuntimeBase64Groups, LineEndsAtEveryOffsetReadAsNothing) {
  const Bytes expected = Decoded(kText);
  ASSERT_EQ(expected.size(), 50u);
  for (const char* lineEnd : {"\n", "\r\n", "\r\r"}) {
    for (std::size_t at = 0; at <= kText.size(); ++at) {
      const std::string text = kText.substr(0, at) + lineEnd + kText.substr(at);
      EXPECT_EQ(Decoded(text), expected) << at;
    }
  }
}

struct Defect {
  char replacement;
  const char* reason;
};

TEST(RuntimeBase64Groups, ADefectInAnyGroupAheadOfTheLastIsNamedWhereItStands) {
  const std::size_t lastGroup = kText.size() - 4;
  const Defect defects[] = {{'*', "an invalid character"}, {'\0', "an invalid character"},
                            {'=', "padding before its end"}};
  for (const Defect& defect : defects) {
    for (std::size_t at = 0; at < lastGroup; ++at) {
      // A line end ahead of the defect moves it one character on.
      for (const bool shifted : {false, true}) {
        std::string text = kText;
        text[at] = defect.replacement;
        if (shifted) text = text.substr(0, at / 4 * 4) + "\n" + text.substr(at / 4 * 4);
        const std::size_t where = at + (shifted ? 1 : 0);
        const ombrel::base64_error error = Refusal(text);
        EXPECT_STREQ(error.reason, defect.reason) << at << " " << shifted;
        EXPECT_EQ(error.offset, where) << defect.reason << " at " << at << " " << shifted;
      }
    }
  }
}

TEST(RuntimeBase64Groups, PaddingBitsOfTheLastGroupAreStillCheckedAfterTheWholeGroups) {
  std::string text = kText;
  text[text.size() - 2] = 'x';  // "eS4=" becomes "eSx=": the low bits that padding drops are not zero
  const ombrel::base64_error bits = Refusal(text);
  EXPECT_STREQ(bits.reason, "padding bits that are not zero");
  EXPECT_EQ(bits.offset, text.size() - 2);
}

}  // namespace
