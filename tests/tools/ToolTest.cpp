// The command's main roads: keys, tables, encryption and decryption, help,
// and one clear line for each kind of bad input.
#include <random>
#include <string>

#include "tablegen/HexParsing.h"
#include "tablegen/ReferenceLea.h"
#include "tests/tools/ToolFixture.h"
#include "tools/Base64.h"

namespace sorvane::tools {
namespace {

using namespace test;

// Runs the command as a separate process through the fixture's Run and judges it by exit code,
// output streams and the files in the test's folder. State is built in a fixed order: a key file,
// then tables made from it and a counter, then ciphertext. Encryption takes a table alone while
// decryption takes the key and counter, so the round trip also shows that the two agree, and a
// reference cipher supplies the expected bytes. The bad input cases compare the folder before and
// after each run.
TEST_F(ToolTest, NewKeyWritesAPrivateHexKeyAndKeepsAnExistingOne) {
  const Result made = Run("new-key --out key.hex");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string key = Read("key.hex");
  // A 16-byte key is 32 hex digits, and the newline makes 33.
  ASSERT_EQ(key.size(), 33u);
  EXPECT_NO_THROW(tablegen::ParseKeyHex(key));
  EXPECT_EQ(Mode("key.hex"), 0600u);

  const Result again = Run("new-key --out key.hex");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("refusing to overwrite"), std::string::npos) << again.err;
  EXPECT_EQ(Read("key.hex"), key);
  EXPECT_EQ(Run("new-key --out key.hex --force").exitCode, 0);
  EXPECT_NE(Read("key.hex"), key);
  // Run removes its own three stream files, so key.hex alone remains; a temporary file left by any
  // of the three runs would raise the count.
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ToolTest, MakeTableWritesAPrivateTableAndPrintsItsLength) {
  Write("key.hex", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
  const Result made = Run("make-table --key-file key.hex --counter " + kCounter + " --seed 7 --out a.bin");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string table = Read("a.bin");
  EXPECT_NE(made.err.find(std::to_string(table.size()) + "-byte table"), std::string::npos) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(Mode("a.bin"), 0600u);
  // Key, counter and seed repeat those of a.bin, so the table must come out the same byte for
  // byte.
  ASSERT_EQ(Run("make-table --key-file key.hex --counter " + kCounter + " --seed 7 --out b.bin").exitCode, 0);
  EXPECT_EQ(Read("b.bin"), table);

  const Result inspected = Run("inspect a.bin");
  ASSERT_EQ(inspected.exitCode, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("signature:       passes"), std::string::npos) << inspected.out;
  EXPECT_NE(inspected.out.find("initial counter: " + kCounter), std::string::npos) << inspected.out;
}

TEST_F(ToolTest, EncryptGivesReferenceCtrAndDecryptGivesTheInputBack) {
  MakeKeyAndTables(kCounter);
  const tablegen::Key key = tablegen::ParseKeyHex(Read("key.hex"));
  // The counter ends in ccffffff, so the step to the second block carries through three bytes and
  // gives cd000000. Data of 17 bytes or more reaches that carry.
  const tablegen::Block counter = tablegen::ParseBlockHex(kCounter);
  std::mt19937 rng(1);
  // The shortest input, both sides of one 16-byte block, and lengths of many blocks with and
  // without a partial last one.
  for (std::size_t size : {1u, 15u, 16u, 17u, 100u, 4096u, 70001u}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    // A random and an identity table for one key and counter must give the same ciphertext, so one
    // reference result serves both.
    for (const char* table : {"table.bin", "identity.bin"}) {
      const Result encrypted = Run(std::string("encrypt --table ") + table, data);
      ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
      // Each started group of 3 bytes becomes 4 characters, and a newline follows: 17 bytes give 6
      // groups, 24 characters and a length of 25.
      ASSERT_EQ(encrypted.out.size(), (size + 2) / 3 * 4 + 1);
      EXPECT_EQ(encrypted.out.back(), '\n');
      const ByteVector expected = tablegen::ReferenceCtrEncrypt(key, counter, ByteVector(data.begin(), data.end()));
      EXPECT_EQ(DecodeBase64(encrypted.out), expected) << size << " " << table;

      Write("cipher.txt", encrypted.out);
      const Result decrypted = Run("decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt --out plain.bin");
      ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
      EXPECT_EQ(Read("plain.bin"), data) << size;
      EXPECT_EQ(Mode("plain.bin"), 0600u);
    }
  }
  // Files in and out instead of the standard streams.
  Write("message.txt", "hello");
  ASSERT_EQ(Run("encrypt --table table.bin --in message.txt --out cipher.txt").exitCode, 0);
  EXPECT_EQ(Run("decrypt --key-file key.hex --counter " + kCounter, Read("cipher.txt")).out, "hello");
}

TEST_F(ToolTest, DemoSucceeds) {
  const Result demo = Run("demo");
  EXPECT_EQ(demo.exitCode, 0) << demo.err;
  EXPECT_NE(demo.out.find("matches the message"), std::string::npos) << demo.out;
}

// Asking for help is a success: exit code 0 and the usage text on standard output, whereas errors
// go to standard error.
TEST_F(ToolTest, HelpOnEveryLevel) {
  for (const char* args : {"--help", "new-key --help", "make-table --help", "encrypt --help", "decrypt --help",
                           "inspect --help", "demo --help"}) {
    const Result help = Run(args);
    EXPECT_EQ(help.exitCode, 0) << args;
    EXPECT_NE(help.out.find("usage: sorvane"), std::string::npos) << args;
  }
}

// In the cases below, exit code 2 stands for a wrong command line, such as a malformed --counter,
// and 1 for a run that fails on its key, table, component, data or output.
struct BadInput {
  const char* name;
  std::string args;
  std::string input;
  int exitCode;
  std::string message;  // expected on standard error
};

TEST_F(ToolTest, BadInputGetsOneClearLineAndLeavesNoOutputFile) {
  MakeKeyAndTables(kCounter);
  Write("short.hex", "0f1e2d3c\n");
  // The four valid characters before the asterisk put it at offset 4, which the message must name.
  Write("badchar.txt", "QUJD*A==\n");
  Write("empty.txt", "");
  Write("unsigned.bin", std::string(300000, 'x'));
  fs::create_directory(folder_ / "folder");
  const std::string decrypt = "decrypt --key-file key.hex --counter " + kCounter + " --out out.bin";
  const BadInput cases[] = {
      {"bad hex counter", "make-table --key-file key.hex --counter 00zz --out out.bin", "", 2, "--counter"},
      {"short key", "make-table --key-file short.hex --counter " + kCounter + " --out out.bin", "", 1, "key file"},
      {"key on the command line", "make-table --key 00 --counter " + kCounter + " --out out.bin", "", 2, "unknown option --key"},
      {"missing option", "make-table --key-file key.hex --out out.bin", "", 2, "--counter is required"},
      {"unknown command", "frobnicate", "", 2, "unknown command"},
      {"wrong Base64 character", decrypt + " --in badchar.txt", "", 1, "invalid character at offset 4"},
      {"empty Base64", decrypt + " --in empty.txt", "", 1, "input is empty"},
      {"empty data", "encrypt --table table.bin --out out.bin", "", 1, "input is empty"},
      {"missing table", "encrypt --table nothing.bin --out out.bin", "x", 1, "nothing.bin"},
      {"table is a folder", "encrypt --table folder --out out.bin", "x", 1, "is a folder"},
      {"refused table", "encrypt --table unsigned.bin --out out.bin", "x", 1,
       "0x80040203 Failed to load table: NativeTableReadError: "},
      {"missing component", "encrypt --table table.bin --component ./none.so --out out.bin", "x", 1, "none.so"},
      {"output is a folder", "encrypt --table table.bin --out folder", "x", 1, "folder"},
  };
  for (const BadInput& c : cases) {
    const std::size_t before = Entries();
    const Result result = Run(c.args, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    // With a start position of 0, rfind can match only at the very beginning, so nothing may
    // precede the command's name.
    EXPECT_EQ(result.err.rfind("sorvane: ", 0), 0u) << c.name;
    EXPECT_TRUE(result.out.empty()) << c.name;
    EXPECT_FALSE(Exists("out.bin")) << c.name;
    // Catches a leftover under any other name, such as a temporary file, which the check for
    // out.bin would miss.
    EXPECT_EQ(Entries(), before) << c.name;
  }
}

}  // namespace
}  // namespace sorvane::tools
