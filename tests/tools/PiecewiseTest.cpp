// Data larger than one piece of the command's output: encrypt hands the
// component the buffer its input was read into and writes the text a piece at
// a time, decrypt makes and writes the plaintext a piece at a time. The bytes
// must be those of one whole pass, whatever the length, and an output cut
// between two pieces must leave nothing behind.
#include <signal.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tablegen/HexParsing.h"
#include "tablegen/ReferenceLea.h"
#include "tests/tools/ToolFixture.h"
#include "tests/support/Base64Text.h"

namespace sorvane::tools {
namespace {

using namespace test;

// Counter mode counts blocks from here: a piece of plaintext (65536 blocks)
// later, the count carries through three bytes and wraps past 2^128.
const std::string kWrappingCounter = "ffffffffffffffffffffffffffff8000";

std::string Bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

class PiecewiseTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    MakeKeyAndTables(kWrappingCounter);
  }
  // The Base64 text and newline that LEA-128-CTR under the key gives for `data`.
  std::string Expected(const std::string& data) {
    const ByteVector plain(data.begin(), data.end());
    return sorvane::test::Base64Text(tablegen::ReferenceCtrEncrypt(tablegen::ParseKeyHex(Read("key.hex")),
                                                tablegen::ParseBlockHex(kWrappingCounter), plain)) +
           "\n";
  }
  const std::string decrypt_ = "decrypt --key-file key.hex --counter " + kWrappingCounter + " ";
};

// Lengths around the text's pieces (98304 bytes give 131072 characters), the
// plaintext's pieces (1 MiB) and the growth of a buffer read from a stream
// (64 KiB, then doubled).
const std::size_t kLengths[] = {1,           65536,       65537,       98303,           98304,
                                98305,       131073,      196609,      (1u << 20) - 1, 1u << 20,
                                (1u << 20) + 1, (2u << 20) + 17};

TEST_F(PiecewiseTest, EncryptGivesTheWholeTextAndDecryptTheWholeDataAtEveryLength) {
  for (const std::size_t length : kLengths) {
    const std::string data = Bytes(length, static_cast<std::uint32_t>(length));
    const std::string expected = Expected(data);
    Write("data.bin", data);

    const Result fromFile = Run("encrypt --table table.bin --in data.bin --out data.b64");
    ASSERT_EQ(fromFile.exitCode, 0) << length << ": " << fromFile.err;
    EXPECT_TRUE(Read("data.b64") == expected) << length << ": the file holds " << Read("data.b64").size()
                                              << " bytes, " << expected.size() << " expected";
    // Standard input read as a stream, the text to standard output.
    const Result piped = Run("encrypt --table table.bin", data);
    ASSERT_EQ(piped.exitCode, 0) << length << ": " << piped.err;
    EXPECT_TRUE(piped.out == expected) << length << ": standard output holds " << piped.out.size() << " bytes";

    const Result toFile = Run(decrypt_ + "--in data.b64 --out back.bin");
    ASSERT_EQ(toFile.exitCode, 0) << length << ": " << toFile.err;
    EXPECT_TRUE(Read("back.bin") == data) << length << ": decrypt gave " << Read("back.bin").size() << " bytes";
    const Result toStandardOutput = Run(decrypt_, expected);
    EXPECT_TRUE(toStandardOutput.out == data) << length << ": standard output holds " << toStandardOutput.out.size();
  }
}

class CutBetweenPieces : public PiecewiseTest,
                         public ::testing::WithParamInterface<std::tuple<bool, Output, Tmpfile>> {};

// The signal comes at the output's second piece: the first is on disk, in a
// file without its name.
TEST_P(CutBetweenPieces, LeavesNoFileAndAnExistingOutputAsItWas) {
  const auto [encrypting, output, tmpfile] = GetParam();
  const std::string data = Bytes((2u << 20) + 5, 11);
  Write("data.bin", data);
  Write("data.b64", Expected(data));
  const std::string args = encrypting ? "encrypt --table table.bin --in data.bin --out out.bin"
                                      : decrypt_ + "--in data.b64 --out out.bin";
  if (output == Output::Existing) Write("out.bin", "earlier output");
  const std::size_t before = Entries();

  std::string settings = "SORVANE_TEST_SIGNAL_AT_WRITE=" + std::to_string(SIGTERM) + ":2";
  if (tmpfile == Tmpfile::Refused) settings += " SORVANE_TEST_NO_TMPFILE=1";
  const Result result = Run(args, "", Injecting(settings));
  EXPECT_EQ(result.signal, SIGTERM) << args << ": " << result.exitCode << " " << result.err;
  EXPECT_EQ(Entries(), before) << args << ": " << Listing();
  if (output == Output::Existing) {
    EXPECT_EQ(Read("out.bin"), "earlier output") << args;
  } else {
    EXPECT_FALSE(Exists("out.bin")) << args;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CutBetweenPieces,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Output::New, Output::Existing),
                                            ::testing::Values(Tmpfile::Unnamed, Tmpfile::Refused)));

// A write that fails part-way (ulimit -f) is reported, and the pieces
// written before it go with the unnamed file.
TEST_F(PiecewiseTest, AFailedPieceIsReportedAndLeavesNoFile) {
  const std::string data = Bytes(1u << 20, 5);
  Write("data.bin", data);
  Write("data.b64", Expected(data));
  RunOptions options;
  options.before = "ulimit -f 512";  // well below either output
  const std::size_t before = Entries();
  for (const std::string& args : {std::string("encrypt --table table.bin --in data.bin --out out.bin"),
                                  decrypt_ + "--in data.b64 --out out.bin"}) {
    const Result result = Run(args, "", options);
    EXPECT_EQ(result.exitCode, 1) << args << ": " << result.signal;
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << args << ": " << result.err;
    EXPECT_EQ(Entries(), before) << args << ": " << Listing();
  }
}

// The buffer that encrypt reads its data into is the command's own mapping:
// it is wiped before it is unmapped, like every block that is freed.
TEST_F(PiecewiseTest, EncryptLeavesNoPlaintextInFreedOrUnmappedMemory) {
  const std::string secret = Bytes(2048, 3);
  for (const bool fromStream : {false, true}) {
    Write("data.bin", secret);
    RunOptions searching;
    searching.environment = "LD_PRELOAD='" SORVANE_FREED_SEARCH "' ASAN_OPTIONS=verify_asan_link_order=0 "
                            "SORVANE_TEST_FREED_SEARCH=" + Hex(secret);
    const Result result = fromStream ? Run("encrypt --table table.bin --out out.b64", secret, searching)
                                     : Run("encrypt --table table.bin --in data.bin --out out.b64", "", searching);
    ASSERT_EQ(result.exitCode, 0) << fromStream << ": " << result.err;
    EXPECT_EQ(Read("out.b64"), Expected(secret)) << fromStream;
    long searched = 0, found = -1, unmapped = 0;
    const std::size_t report = result.err.find("freed search: ");
    ASSERT_NE(report, std::string::npos) << result.err;
    ASSERT_EQ(std::sscanf(result.err.c_str() + report, "freed search: %ld %ld %ld", &searched, &found, &unmapped), 3)
        << result.err;
    EXPECT_GT(unmapped, 0) << fromStream << ": the input's buffer was not searched";
    EXPECT_EQ(found, 0) << fromStream << ": freed or unmapped memory held the plaintext";
  }
}

}  // namespace
}  // namespace sorvane::tools
