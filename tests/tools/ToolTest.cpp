// The command's main roads: keys, tables, encryption and decryption, help,
// and one clear line for each kind of bad input.
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tablegen/HexParsing.h"
#include "tablegen/ReferenceLea.h"
#include "tests/tools/ToolFixture.h"
#include "tools/Base64.h"
#include "tools/Commands.h"

namespace sorvane::tools {
namespace {

using namespace test;

// Drives the command end to end through the fixture's Run and checks the exit status, both output
// streams and the files left behind. Every test starts in a fresh folder, so keys and tables are
// made or written first and later runs find them there by relative name. Encryption is held
// against the reference cipher, decryption against the data that went in, and a seeded table
// against a second run. The last two tests are driven by lists: the command list's own help texts
// and a set of bad inputs.
TEST_F(ToolTest, NewKeyWritesAPrivateHexKeyAndKeepsAnExistingOne) {
  const Result made = Run("new-key --out key.hex");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string key = Read("key.hex");
  // 32 hex digits for a 16-byte key and one character more, the newline that the key files written
  // by hand below also end in.
  ASSERT_EQ(key.size(), 33u);
  EXPECT_NO_THROW(tablegen::ParseKeyHex(key));
  EXPECT_EQ(Mode("key.hex"), 0600u);

  // The refusal has to leave the old key as it was; only --force may replace it, and then with
  // another key.
  const Result again = Run("new-key --out key.hex");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("refusing to overwrite"), std::string::npos) << again.err;
  EXPECT_EQ(Read("key.hex"), key);
  EXPECT_EQ(Run("new-key --out key.hex --force").exitCode, 0);
  EXPECT_NE(Read("key.hex"), key);
  // Run deletes its own three stream files, so a temporary file left by the refused or the forced
  // write would show here.
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ToolTest, MakeTableWritesAPrivateTableAndPrintsItsLength) {
  Write("key.hex", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
  const Result made = Run("make-table --key-file key.hex --counter " + kCounter + " --seed 7 --out a.bin");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string table = Read("a.bin");
  // The length is reported on standard error, which keeps standard output empty.
  EXPECT_NE(made.err.find(std::to_string(table.size()) + "-byte table"), std::string::npos) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(Mode("a.bin"), 0600u);
  // The same key, counter and seed must give the same bytes again.
  ASSERT_EQ(Run("make-table --key-file key.hex --counter " + kCounter + " --seed 7 --out b.bin").exitCode, 0);
  EXPECT_EQ(Read("b.bin"), table);

  const Result inspected = Run("inspect a.bin");
  ASSERT_EQ(inspected.exitCode, 0) << inspected.err;
  // The spaces are part of the match: realigning inspect's columns breaks these two checks.
  EXPECT_NE(inspected.out.find("signature:       passes"), std::string::npos) << inspected.out;
  EXPECT_NE(inspected.out.find("initial counter: " + kCounter), std::string::npos) << inspected.out;
}

TEST_F(ToolTest, EncryptGivesReferenceCtrAndDecryptGivesTheInputBack) {
  MakeKeyAndTables(kCounter);
  const tablegen::Key key = tablegen::ParseKeyHex(Read("key.hex"));
  const tablegen::Block counter = tablegen::ParseBlockHex(kCounter);
  std::mt19937 rng(1);
  // Sizes on both sides of one 16-byte block, and 70001, which is 4375 full blocks and one byte.
  for (std::size_t size : {1u, 15u, 16u, 17u, 100u, 4096u, 70001u}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    for (const char* table : {"table.bin", "identity.bin"}) {
      const Result encrypted = Run(std::string("encrypt --table ") + table, data);
      ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
      // Base64 gives four characters for each started group of three bytes, then a newline: 16
      // bytes give 18 / 3 * 4 + 1 = 25, one byte gives 5.
      ASSERT_EQ(encrypted.out.size(), (size + 2) / 3 * 4 + 1);
      EXPECT_EQ(encrypted.out.back(), '\n');
      const ByteVector expected = tablegen::ReferenceCtrEncrypt(key, counter, ByteVector(data.begin(), data.end()));
      // Both tables must give the same ciphertext: how a table is encoded may not show in the
      // result.
      EXPECT_EQ(DecodeBase64(encrypted.out), expected) << size << " " << table;

      Write("cipher.txt", encrypted.out);
      // From the second round on plain.bin already exists, so this also needs decrypt to replace
      // its output without --force, unlike new-key.
      const Result decrypted = Run("decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt --out plain.bin");
      ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
      EXPECT_EQ(Read("plain.bin"), data) << size;
      EXPECT_EQ(Mode("plain.bin"), 0600u);
    }
  }
  // Files in and out instead of the standard streams.
  Write("message.txt", "hello");
  ASSERT_EQ(Run("encrypt --table table.bin --in message.txt --out cipher.txt").exitCode, 0);
  // The other way round: ciphertext on standard input, and the plaintext on standard output with
  // no newline added.
  EXPECT_EQ(Run("decrypt --key-file key.hex --counter " + kCounter, Read("cipher.txt")).out, "hello");
}

TEST_F(ToolTest, DemoSucceeds) {
  const Result demo = Run("demo");
  EXPECT_EQ(demo.exitCode, 0) << demo.err;
  EXPECT_NE(demo.out.find("matches the message"), std::string::npos) << demo.out;
}

TEST_F(ToolTest, HelpOnEveryLevel) {
  std::vector<std::string> names = {""};  // "": the command's own help
  for (const Command& command : AllCommands) names.push_back(command.name);
  for (const std::string& name : names) {
    const Result help = Run(name + (name.empty() ? "" : " ") + "--help");
    EXPECT_EQ(help.exitCode, 0) << name;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.out.rfind("usage: sorvane " + name, 0), 0u) << name << help.out;
    EXPECT_NE(help.out.find("\nExample:\n  sorvane "), std::string::npos) << name << help.out;
    EXPECT_NE(help.out.find("\nExit status: 0 success, 1 the work failed (a message says why), 2 wrong usage.\n"),
              std::string::npos)
        << name << help.out;
  }
}

// Each subcommand's examples, run in the order of the command list in an
// empty folder with a message to encrypt, all succeed: a key, a table of it,
// the message encrypted, decrypted, the table inspected and verified.
TEST_F(ToolTest, TheExamplesOfEveryHelpRunInTurn) {
  Write("message.txt", "a message\n");
  std::size_t examples = 0;
  for (const Command& command : AllCommands) {
    const std::string help = Run(std::string(command.name) + " --help").out;
    // 10 is the length of the heading with its two newlines; the examples then run up to the first
    // blank line.
    std::string text = help.substr(help.find("\nExample:\n") + 10);
    text = text.substr(0, text.find("\n\n"));
    // Joins continued lines before the text is split, or half a command would be run.
    for (std::size_t at; (at = text.find("\\\n")) != std::string::npos;) text.replace(at, 2, "");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_EQ(line.rfind("  sorvane ", 0), 0u) << command.name << ": " << line;
      // Drops the 10 characters of "  sorvane ", as Run puts the program in front itself.
      const Result result = Run(line.substr(10));
      EXPECT_EQ(result.exitCode, 0) << line << ": " << result.err;
      ++examples;
    }
  }
  // Keeps the test from passing when the help texts yield too few lines to run.
  EXPECT_GE(examples, std::size(AllCommands));
  EXPECT_EQ(Read("message.txt"), "a message\n");  // decrypted back from message.b64
}

// One run that must fail. The exit code tells wrong usage (2) from work that failed (1): a bad
// counter on the command line is 2, a short key inside a file is 1.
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
  // The asterisk follows four good characters, hence offset 4 in the expected message.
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
    // Counted anew for each case, so that a temporary file under any name in the folder is
    // noticed, not just out.bin.
    const std::size_t before = Entries();
    const Result result = Run(c.args, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(result.err.rfind("sorvane: ", 0), 0u) << c.name;
    EXPECT_TRUE(result.out.empty()) << c.name;
    EXPECT_FALSE(Exists("out.bin")) << c.name;
    EXPECT_EQ(Entries(), before) << c.name;
  }
}

}  // namespace
}  // namespace sorvane::tools
