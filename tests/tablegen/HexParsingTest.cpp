#include <gtest/gtest.h>

#include <string>

#include "tablegen/HexParsing.h"
#include "tablegen/TablegenError.h"
#include "tests/tablegen/TestHex.h"

namespace sorvane::tablegen {
namespace {

const Key Expected = testing::FromHex<16>("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

TEST(TablegenHexTest, AcceptsEitherCaseAndSurroundingWhitespace) {
  EXPECT_EQ(ParseKeyHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0"), Expected);
  EXPECT_EQ(ParseKeyHex("0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"), Expected);
  EXPECT_EQ(ParseBlockHex(" \t0f1e2D3C4b5a69788796a5b4c3d2e1f0\r\n"), Block(Expected));
}

class TablegenBadHexTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TablegenBadHexTest, RefusedWithoutRepeatingTheText) {
  const std::string text = GetParam();
  // Unary plus turns each captureless lambda into a plain function pointer; the two closures have
  // different types, so without it the list's element type could not be deduced.
  for (auto parse : {+[](std::string_view t) { ParseKeyHex(t); }, +[](std::string_view t) { ParseBlockHex(t); }}) {
    try {
      parse(text);
      FAIL() << "accepted '" << text << "'";
    } catch (const HexFormatError& error) {
      const std::string message = error.what();
      // These digits occur in each text below but the empty one, so a message that quoted its
      // input would contain them.
      EXPECT_EQ(message.find("4b5a6978"), std::string::npos) << message;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, TablegenBadHexTest,
                         ::testing::Values("", "0f1e2d3c4b5a69788796a5b4c3d2e1f",   // 31 digits
                                           "0f1e2d3c4b5a69788796a5b4c3d2e1f00",     // 33 digits
                                           "0f1e2d3c4b5a69788796a5b4c3d2e1fg",      // not hex
                                           "0f1e2d3c4b5a6978 8796a5b4c3d2e1f0",     // inner space
                                           "0x0f1e2d3c4b5a69788796a5b4c3d2e1f0"));  // prefix

struct OffsetCase {
  const char* text;
  const char* message;
};

// The offset of the first byte that is no hex digit counts the bytes before
// it from 0, leading blanks included, as Base64 offsets do.
TEST(TablegenHexTest, SaysAtWhichOffsetTheFirstNonDigitIs) {
  const OffsetCase cases[] = {
      {"x0f1e2d3c4b5a69788796a5b4c3d2e1f", "key has a character that is not a hex digit at offset 0"},
      {"0f1e2d3c4b5a69788796a5b4c3d2e1fg", "key has a character that is not a hex digit at offset 31"},
      {"  \t0f1e2d3c4b5a6978-796a5b4c3d2e1f0\n", "key has a character that is not a hex digit at offset 19"},
  };
  for (const OffsetCase& c : cases) {
    try {
      ParseKeyHex(c.text);
      ADD_FAILURE() << "accepted '" << c.text << "'";
    } catch (const HexFormatError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace sorvane::tablegen
