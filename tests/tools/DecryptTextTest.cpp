// What `decrypt` makes of the Base64 text it reads: line ends of any kind are
// ignored, and any other stray byte is named, shown escaped, at its offset.
#include <string>

#include "tablegen/HexParsing.h"
#include "tablegen/ReferenceLea.h"
#include "tests/tools/ToolFixture.h"

namespace sorvane::tools {
namespace {

using namespace test;

// Runs `decrypt` on Base64 text given on standard input and checks the bytes it writes or the
// exact error it prints. Each test first writes this key to key.hex with owner-only permissions,
// then calls Run once for each text. The accepted texts are compared with a reference cipher from
// tablegen, and the refused ones with a table of messages.
const std::string kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";

TEST_F(ToolTest, DecryptIgnoresEveryKindOfLineEnd) {
  Write("key.hex", kKey);
  fs::permissions(folder_ / "key.hex", fs::perms::owner_read | fs::perms::owner_write);
  const std::string decrypt = "decrypt --key-file key.hex --counter " + kCounter;
  const ByteVector foobar{'f', 'o', 'o', 'b', 'a', 'r'};
  // Counter mode XORs data with a key stream, so encrypting "foobar" gives the same bytes as
  // decrypting it. Each text below is Base64 for "foobar".
  const ByteVector expected =
      tablegen::ReferenceCtrEncrypt(tablegen::ParseKeyHex(kKey), tablegen::ParseBlockHex(kCounter), foobar);
  for (const std::string text : {"Zm9vYmFy", "Zm9v\rYmFy\r", "\n\r\nZm\r\n9vYmFy\n\n\r\n"}) {
    const Result result = Run(decrypt, text);
    ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(text) << ": " << result.err;
    EXPECT_EQ(result.out, std::string(expected.begin(), expected.end())) << testing::PrintToString(text);
  }
}

struct BadText {
  std::string text;
  std::string message;  // standard error after "sorvane: Base64 text has "
};

TEST_F(ToolTest, DecryptNamesTheFirstBadCharacterEscapedAtItsOffset) {
  Write("key.hex", kKey);
  // A key file others may read draws a warning on standard error, which would break the exact
  // comparison below.
  fs::permissions(folder_ / "key.hex", fs::perms::owner_read | fs::perms::owner_write);
  // Offsets count raw bytes, line ends included: in "AAAA\n\tAAAA\n" the tab is at 5. The NUL case
  // needs its explicit length, or the string would end before it.
  const BadText cases[] = {
      {"AAAA AAAA\n", "an invalid character at offset 4: ' '"},
      {std::string("AAAA\0", 5), "an invalid character at offset 4: '\\x00'"},
      {"\xEF\xBB\xBF" "AAAA\n", "an invalid character at offset 0: '\\xEF'"},
      {"AAA\xC3\xA9\n", "an invalid character at offset 3: '\\xC3'"},
      {"AAAA\n\tAAAA\n", "an invalid character at offset 5: '\\x09'"},
      {"AAAA\r\n\x7F", "an invalid character at offset 6: '\\x7F'"},
      {"QUJD*A==\n", "an invalid character at offset 4: '*'"},
      {"Zm9v\nYh==\n", "padding bits that are not zero at offset 6: 'h'"},
      {"Zg==\nZg==\n", "padding before its end at offset 2: '='"},
      {"Zm=v\n", "a character after its padding at offset 3: 'v'"},
      {"Zm9vY\n", "a length that is not a multiple of four characters"},
  };
  for (const BadText& c : cases) {
    const Result result = Run("decrypt --key-file key.hex --counter " + kCounter + " --out out.bin", c.text);
    EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(c.text) << ": " << result.err;
    EXPECT_EQ(result.err, "sorvane: Base64 text has " + c.message + "\n") << testing::PrintToString(c.text);
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(Exists("out.bin"));
  }
}

}  // namespace
}  // namespace sorvane::tools
