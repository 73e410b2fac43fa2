// `decrypt` as the key holder's library runs it: the counter from the table
// with the key checked against it, the text read in pieces with a late fault
// leaving nothing, and no plaintext on a terminal unless asked for.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tablegen/HexParsing.h"
#include "tablegen/ReferenceLea.h"
#include "tests/tools/ToolFixture.h"

namespace sorvane::tools {
namespace {

using namespace test;

class DecryptStreamTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    MakeKeyAndTables(kCounter);
    Write("other.hex", "00112233445566778899aabbccddeeff\n");
    fs::permissions(folder_ / "other.hex", fs::perms::owner_read | fs::perms::owner_write);
  }
  // The Base64 text of `size` bytes of data, encrypted through the component.
  std::string Encrypted(const std::string& data) {
    Write("data.bin", data);
    const Result encrypted = Run("encrypt --table table.bin --in data.bin");
    EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err;
    return encrypted.out;
  }
  static std::string Data(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<char>(k * 131 + k / 7);
    return data;
  }
};

TEST_F(DecryptStreamTest, TheTableGivesTheCounterOnceTheKeyIsChecked) {
  const std::string data = Data(100000);
  Write("cipher.txt", Encrypted(data));
  for (const char* table : {"table.bin", "identity.bin"}) {
    const Result decrypted = Run(std::string("decrypt --key-file key.hex --table ") + table + " --in cipher.txt");
    EXPECT_EQ(decrypted.exitCode, 0) << table << ": " << decrypted.err;
    EXPECT_TRUE(decrypted.out == data) << table << ": " << decrypted.out.size() << " bytes";
  }
  const Result foreign = Run("decrypt --key-file other.hex --table table.bin --in cipher.txt --out plain.bin");
  EXPECT_EQ(foreign.exitCode, 1);
  EXPECT_EQ(foreign.err, "sorvane: the key does not belong to the table 'table.bin': the table does not compute "
                         "LEA-128-CTR under it\n");
  EXPECT_FALSE(Exists("plain.bin"));
  Write("notatable.bin", Read("key.hex"));
  const Result notATable = Run("decrypt --key-file key.hex --table notatable.bin --in cipher.txt");
  EXPECT_EQ(notATable.exitCode, 1);
  EXPECT_NE(notATable.err.find("looks like a key file"), std::string::npos) << notATable.err;
  EXPECT_TRUE(notATable.out.empty());
}

TEST_F(DecryptStreamTest, TheCounterComesFromOneOptionExactly) {
  const std::string both = "decrypt --key-file key.hex --table table.bin --counter " + kCounter;
  const std::string cases[] = {both, "decrypt --key-file key.hex", "decrypt --key-file key.hex --table - --in -",
                               "decrypt --key-file - --table -"};
  for (const std::string& args : cases) {
    const Result result = Run(args, "Zm9v");
    EXPECT_EQ(result.exitCode, 2) << args << ": " << result.err;
    EXPECT_TRUE(result.out.empty()) << args;
  }
}

// A fault in the last piece of a text of several pieces: nothing appears.
TEST_F(DecryptStreamTest, AFaultFoundLateLeavesNoOutput) {
  const std::string text = Encrypted(Data(3 << 20));
  const std::string faults[] = {text.substr(0, text.size() - 1) + "A\n",        // a length off by one
                                text.substr(0, text.size() - 1) + "Zg==AAAA\n", // padding before its end
                                text.substr(0, text.size() - 1) + "\x01\n"};    // a stray byte at the end
  for (const std::string& faulty : faults) {
    Write("cipher.txt", faulty);
    Write("plain.bin", "earlier");
    const Result result = Run("decrypt --key-file key.hex --table table.bin --in cipher.txt --out plain.bin");
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err.rfind("sorvane: Base64 text has ", 0), 0u) << result.err;
    EXPECT_TRUE(Read("plain.bin") == "earlier") << "plain.bin holds " << Read("plain.bin").size() << " bytes";
  }
  EXPECT_EQ(Entries(), 7u) << Listing();  // the keys, the tables, data.bin, cipher.txt, plain.bin
}

// The plaintext, the key and the table are wiped before their memory is
// released: every freed block and unmapped region is searched for each.
TEST_F(DecryptStreamTest, LeavesNoSecretInFreedMemory) {
  const std::string plaintext = Data(2048);
  Write("cipher.txt", Encrypted(plaintext));
  const std::string table = Read("table.bin");
  const tablegen::Key key = tablegen::ParseKeyHex(Read("key.hex"));
  const std::string secrets[] = {plaintext, std::string(key.begin(), key.end()), table.substr(2048, 2048)};
  for (const std::string& secret : secrets) {
    RunOptions searching;
    searching.environment = "LD_PRELOAD='" SORVANE_FREED_SEARCH "' ASAN_OPTIONS=verify_asan_link_order=0 "
                            "SORVANE_TEST_FREED_SEARCH=" + Hex(secret);
    const Result result = Run("decrypt --key-file key.hex --table table.bin --in cipher.txt --out plain.bin", "",
                              searching);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Read("plain.bin") == plaintext);
    long searched = 0, found = -1, unmapped = 0;
    const std::size_t report = result.err.find("freed search: ");
    ASSERT_NE(report, std::string::npos) << result.err;
    ASSERT_EQ(std::sscanf(result.err.c_str() + report, "freed search: %ld %ld %ld", &searched, &found, &unmapped), 3);
    // A sanitizer's allocator takes the command's frees before the search does.
    if (searched == 0) GTEST_SKIP() << "the command's freed blocks cannot be searched in this build";
    EXPECT_EQ(found, 0) << "freed or unmapped memory held a secret of " << secret.size() << " bytes";
  }
}

// A pseudo-terminal in place of standard output, or named by --out.
TEST_F(DecryptStreamTest, DecryptedBytesReachATerminalOnlyWithForce) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string device = ::ptsname(terminal);
  Write("cipher.txt", Encrypted("to the screen"));
  const std::string decrypt = "decrypt --key-file key.hex --table table.bin --in cipher.txt";
  RunOptions onTerminal;
  onTerminal.output = ">" + device;
  char shown[256];
  for (const std::string& args : {decrypt, decrypt + " --out " + device}) {
    const Result refused = Run(args, "", args == decrypt ? onTerminal : RunOptions{});
    EXPECT_EQ(refused.exitCode, 1) << args;
    EXPECT_NE(refused.err.find("refusing to write decrypted bytes to a terminal"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_LT(::read(terminal, shown, sizeof shown), 1) << args << ": the terminal got bytes";
  }
  const Result forced = Run(decrypt + " --force", "", onTerminal);
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  const ssize_t got = ::read(terminal, shown, sizeof shown);
  EXPECT_EQ(std::string(shown, got > 0 ? static_cast<std::size_t>(got) : 0), "to the screen");
  ::close(terminal);
}

}  // namespace
}  // namespace sorvane::tools
