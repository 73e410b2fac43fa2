// Runtime strings to UTF-8: the ASCII pass and the converter agree.
#include <gtest/gtest.h>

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

}  // namespace
