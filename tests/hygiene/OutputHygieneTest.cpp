// Nothing of a table is printed: the command's output and messages, on
// success and on failure, hold no round-key record of the table it worked
// with, neither as raw bytes nor as hex.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cipher/TableLayout.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Gives each test a temporary folder holding two keys, a message and a table made from the first
// key by the real command. The tests run that command through the shell and search everything it
// prints.
class OutputHygiene : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/sorvane-output-hygiene-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    Write("key.hex", "8e73b0f7da0e6452c810f32b809079e5\n");
    // A well-formed key that does not belong to table.bin, for a verify that must fail.
    Write("other.hex", "000102030405060708090a0b0c0d0e0f\n");
    Write("message.txt", "nothing of a table is ever printed\n");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // table.
    ASSERT_EQ(Run("make-table --key-file " + Path("key.hex") + " --counter " + Counter + " --out " +
                  Path("table.bin")).status, 0);
  }
  void TearDown() override { fs::remove_all(folder_); }

  struct Outcome {
    // The exit code, or -1 if the command could not be started or did not exit normally.
    int status;
    std::string output;  // standard output and standard error
  };

  Outcome Run(const std::string& arguments) {
    // popen passes on standard output only, so standard error is joined to it. The shell splits
    // the arguments at spaces, so paths must contain none.
    const std::string command = std::string(SORVANE_COMMAND) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome outcome{-1, {}};
    if (!pipe) return outcome;
    char chunk[4096];
    // Reads until the pipe ends, so that the command cannot block on a full pipe. Appending by
    // count keeps zero bytes, which a raw record may contain.
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) outcome.output.append(chunk, got);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // command reads it.
  void Write(const std::string& name, const std::string& text) const { std::ofstream(folder_ / name) << text; }
  Bytes Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Fails for each round-key record of `table` that `output` holds.
  static void ExpectNoRoundKey(const std::string& output, const Bytes& table, const std::string& what) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t q = 0; q < sorvane::MiddleRoundCount; ++q) {
      const auto* record = table.data() + sorvane::MiddleRoundKeysOffset + q * sorvane::RoundKeyRecordSize;
      // The explicit length keeps zero bytes in the search text; without it the string would end
      // at the first one.
      const std::string raw(reinterpret_cast<const char*>(record), sorvane::RoundKeyRecordSize);
      std::string hex, upper;
      for (std::size_t i = 0; i < sorvane::RoundKeyRecordSize; ++i) {
        // The high half comes first, so 0x3f becomes "3f".
        hex += digits[record[i] >> 4];
        hex += digits[record[i] & 15];
      }
      // The cast matters because toupper is undefined for negative values other than EOF.
      for (char c : hex) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(output.find(raw), std::string::npos) << what << " printed round-key record " << q;
      EXPECT_EQ(output.find(hex), std::string::npos) << what << " printed round-key record " << q << " as hex";
      EXPECT_EQ(output.find(upper), std::string::npos) << what << " printed round-key record " << q << " as hex";
    }
  }

  static constexpr const char* Counter = "00112233445566778899aabbccddeeff";
  fs::path folder_;
};

TEST_F(OutputHygiene, NoCommandPrintsTheTablesRoundKeys) {
  const Bytes table = Read("table.bin");
  // ExpectNoRoundKey reads at fixed offsets without checking the size, so a short table has to
  // stop the test here.
  ASSERT_GE(table.size(), sorvane::WorkingCopySize);
  Bytes spoiled = table;
  // Flips one bit in the first record, so the two tables differ in that record alone.
  spoiled[sorvane::MiddleRoundKeysOffset + 3] ^= 0x40;  // verify then reports a table that computes the wrong thing
  std::ofstream(folder_ / "spoiled.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(spoiled.data()), static_cast<std::streamsize>(spoiled.size()));
  // The flag says whether the command should exit with 0. Failures are included because error
  // messages are searched as well.
  const std::vector<std::pair<std::string, bool>> runs = {
      {"inspect " + Path("table.bin"), true},
      {"encrypt --table " + Path("table.bin") + " --in " + Path("message.txt") + " --out " + Path("out.b64"), true},
      {"verify --key-file " + Path("key.hex") + " --table " + Path("table.bin") + " --counter " + Counter, true},
      {"verify --key-file " + Path("other.hex") + " --table " + Path("table.bin") + " --counter " + Counter, false},
      {"verify --key-file " + Path("key.hex") + " --table " + Path("spoiled.bin") + " --counter " + Counter, false},
      {"inspect " + Path("spoiled.bin"), true},
      {"encrypt --table " + Path("message.txt") + " --in " + Path("message.txt") + " --out " + Path("o.b64"), false},
  };
  for (const auto& [arguments, succeeds] : runs) {
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status == 0, succeeds) << arguments << "\n" << outcome.output;
    ExpectNoRoundKey(outcome.output, table, arguments);
    // The output is checked against both tables, since a run may have worked with either.
    ExpectNoRoundKey(outcome.output, spoiled, arguments);
  }
}

TEST_F(OutputHygiene, MakingATableAndTheDemoPrintNoRoundKey) {
  const Outcome made = Run("make-table --key-file " + Path("key.hex") + " --counter " + Counter + " --seed 5 --out " +
                           Path("seeded.bin"));
  ASSERT_EQ(made.status, 0) << made.output;
  ExpectNoRoundKey(made.output, Read("seeded.bin"), "make-table");
  // The demo's table is gone when it ends: no hex run in its output is long
  // enough to be a record.
  const Outcome demo = Run("demo");
  EXPECT_EQ(demo.status, 0) << demo.output;
  std::size_t longestHex = 0, run = 0;
  for (char c : demo.output) {
    // Counts hex digits in a row and starts again at any other character: "ab12 f" gives 4, then
    // 1, so the longest is 4.
    run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    longestHex = std::max(longestHex, run);
  }
  // A record written as hex takes two digits per byte, so a shorter run cannot hold a whole one.
  EXPECT_LT(longestHex, 2 * sorvane::RoundKeyRecordSize) << demo.output;
}

}  // namespace
