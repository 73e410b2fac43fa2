// Standard output as an output: it carries the data alone, so that a table,
// a key or a plaintext sent there can be used as it is.
#include <cstdio>
#include <string>

#include "cipher/TableLayout.h"
#include "tablegen/HexParsing.h"
#include "tests/tools/ToolFixture.h"

namespace sorvane::tools {
namespace {

using namespace test;

class StandardOutputTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    Write("key.hex", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    ASSERT_EQ(::chmod((folder_ / "key.hex").c_str(), 0600), 0);
    Write("message.txt", "a plaintext that goes to standard output and nowhere else");
    ASSERT_EQ(Run(makeTable_ + "--out table.bin").exitCode, 0);
    ASSERT_EQ(Run("encrypt --table table.bin --in message.txt --out cipher.txt").exitCode, 0);
  }
  const std::string makeTable_ = "make-table --key-file key.hex --counter " + kCounter + " --seed 7 ";
  const std::string decrypt_ = "decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt ";
};

struct DataCase {
  std::string args;
  std::string input;
  const char* data;    // the file whose bytes standard output must hold, and nothing else
  std::string status;  // the status line expected on standard error, if any
};

TEST_F(StandardOutputTest, CarriesTheDataAloneAndStatusLinesGoToStandardError) {
  const std::string wrote = "wrote a " + std::to_string(Read("table.bin").size()) + "-byte table to /dev/stdout";
  const DataCase cases[] = {
      {makeTable_ + "--out /dev/stdout", "", "table.bin", wrote},
      {"make-table --key-file - --counter " + kCounter + " --seed 7 --out /dev/stdout", Read("key.hex"), "table.bin",
       wrote},
      {"encrypt --table table.bin --in message.txt", "", "cipher.txt", ""},
      {"encrypt --table table.bin --in message.txt --out -", "", "cipher.txt", ""},
      {"encrypt --table table.bin --in message.txt --out /dev/stdout", "", "cipher.txt", ""},
      {decrypt_, "", "message.txt", ""},
      {decrypt_ + "--out -", "", "message.txt", ""},
      {decrypt_ + "--out /dev/stdout", "", "message.txt", ""},
  };
  for (const DataCase& c : cases) {
    const Result result = Run(c.args, c.input);
    EXPECT_EQ(result.exitCode, 0) << c.args << ": " << result.err;
    EXPECT_TRUE(result.out == Read(c.data)) << c.args << ": standard output holds " << result.out.size()
                                            << " bytes, " << c.data << " " << Read(c.data).size();
    if (!c.status.empty()) {
      EXPECT_NE(result.err.find(c.status), std::string::npos) << c.args << ": " << result.err;
    }
  }

  // A key sent to standard output is a key file as it is, for the next command's --key-file -.
  const Result key = Run("new-key --out /dev/stdout");
  ASSERT_EQ(key.exitCode, 0) << key.err;
  ASSERT_EQ(key.out.size(), 33u) << key.out;
  EXPECT_NO_THROW(tablegen::ParseKeyHex(key.out));
  EXPECT_NE(key.err.find("wrote a new key to /dev/stdout"), std::string::npos) << key.err;
  const Result piped = Run("make-table --key-file - --counter " + kCounter + " --out piped.bin", key.out);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;

  // With the output in a file, standard output is not used at all: a full or closed one fails nothing.
  for (const char* redirect : {">/dev/full", ">&-"}) {
    for (const std::string& args : {std::string("new-key --force --out other.hex"), makeTable_ + "--out other.bin"}) {
      const Result result = Run(args, "", {"", "", redirect});
      EXPECT_EQ(result.exitCode, 0) << args << " " << redirect << ": " << result.err;
      EXPECT_NE(result.err.find("wrote a "), std::string::npos) << args << ": " << result.err;
    }
  }
  EXPECT_EQ(Read("other.hex").size(), 33u);
  EXPECT_EQ(Read("other.bin"), Read("table.bin"));
}

struct FreedSearchCase {
  std::string args;
  std::string secret;  // the bytes no freed block may hold once they are written
};

// The plaintext (or a table) written to standard output reaches it without a
// stdio buffer, which would be freed at exit still holding it: every block
// the command frees is searched for it.
TEST_F(StandardOutputTest, LeavesNoCopyOfSecretOutputInFreedMemory) {
  const std::string table = Read("table.bin");
  const FreedSearchCase cases[] = {
      {decrypt_, Read("message.txt")},
      {decrypt_ + "--out -", Read("message.txt")},
      {decrypt_ + "--out /dev/stdout", Read("message.txt")},
      {makeTable_ + "--out /dev/stdout",
       table.substr(MiddleRoundKeysOffset, MiddleRoundCount * RoundKeyRecordSize)},  // the middle round keys
  };
  for (const FreedSearchCase& c : cases) {
    RunOptions searching;
    searching.environment = "LD_PRELOAD='" SORVANE_FREED_SEARCH "' ASAN_OPTIONS=verify_asan_link_order=0 "
                            "SORVANE_TEST_FREED_SEARCH=" + Hex(c.secret);
    const Result result = Run(c.args, "", searching);
    ASSERT_EQ(result.exitCode, 0) << c.args << ": " << result.err;
    EXPECT_NE(result.out.find(c.secret), std::string::npos) << c.args;
    long searched = 0, found = -1;
    const std::size_t report = result.err.find("freed search: ");
    ASSERT_NE(report, std::string::npos) << c.args << ": " << result.err;
    ASSERT_EQ(std::sscanf(result.err.c_str() + report, "freed search: %ld %ld", &searched, &found), 2) << result.err;
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer's operator delete releases blocks without free()
    EXPECT_GT(searched, 0) << c.args;
#endif
    EXPECT_EQ(found, 0) << c.args << ": freed blocks held the output";
  }
}

}  // namespace
}  // namespace sorvane::tools
