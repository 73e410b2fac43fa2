// Runtime strings to UTF-8: the ASCII pass and the converter agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capi/Utf8Text.h"

namespace {

std::string Convert(std::u16string_view units) {
  std::string out(sorvane::capi::Utf8Length(units), '?');
  sorvane::capi::WriteUtf8(units, out.data(), out.size());
  return out;
}

TEST(Utf8Text, AsciiAndOtherTextConvertAsTheRuntimeDoes) {
  for (const std::u16string_view text : {std::u16string_view(u""), std::u16string_view(u"QUJD+/=="),
                                         std::u16string_view(u"\u007f\u0080"), std::u16string_view(u"caf\u00e9 \u20ac"),
                                         std::u16string_view(u"\U0001F600 \xD800 x")}) {
    EXPECT_EQ(Convert(text), ombrel::to_string(text));
  }
  EXPECT_EQ(Convert(u"\xD800"), "\xEF\xBF\xBD");  // a lone surrogate becomes U+FFFD
}

// The malloc copy of what sorvane_encrypt returns: ASCII in one pass, other
// text made larger for what follows the first other unit, wherever it is.
TEST(Utf8Text, MallocCopyIsTheConversionWithItsTerminator) {
  for (const std::size_t ascii : {0u, 1u, 63u, 64u, 65u, 200u}) {
    for (const std::u16string_view rest : {std::u16string_view(u""), std::u16string_view(u"\u00e9"),
                                           std::u16string_view(u"\U0001F600 \xD800 x"),
                                           std::u16string_view(u"\u20ac\u20ac\u20ac\u20ac\u20ac")}) {
      const std::u16string text = std::u16string(ascii, u'Q') + std::u16string(rest);
      std::size_t length = 0;
      char* copy = sorvane::capi::MallocUtf8(text, length);
      const std::string expected = ombrel::to_string(text);
      EXPECT_EQ(std::string(copy, length), expected) << ascii << " ASCII units first";
      EXPECT_EQ(copy[length], '\0');
      std::free(copy);
    }
  }
}

// What the queue's outcomes are filled with: the conversion, in the room the
// text already has when it fits there (made on the starting thread), whatever
// the text held before.
TEST(Utf8Text, AssignedTextIsTheConversionInTheRoomItHas) {
  for (const std::size_t ascii : {0u, 1u, 64u, 200u}) {
    for (const std::u16string_view rest : {std::u16string_view(u""), std::u16string_view(u"\u00e9"),
                                           std::u16string_view(u"\U0001F600 \xD800 x")}) {
      const std::u16string units = std::u16string(ascii, u'Q') + std::u16string(rest);
      const std::string expected = ombrel::to_string(units);
      for (const std::size_t before : {std::size_t{0}, expected.size() / 2, expected.size() + 300}) {
        std::string text(before, '#');
        text.reserve(expected.size());
        const char* room = text.data();
        sorvane::capi::AssignUtf8(units, text);
        EXPECT_EQ(text, expected) << ascii << " ASCII units first, " << before << " bytes before";
        EXPECT_EQ(text.data(), room) << "a text that fits was not written in place";
      }
    }
  }
}

}  // namespace
