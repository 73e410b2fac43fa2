// `sorvane verify` as the key holder runs it on good, foreign, damaged and
// tampered tables.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "cipher/TableLayout.h"
#include "core/TableSignature.h"
#include "tests/tools/ToolFixture.h"

namespace sorvane::tools {
namespace {

namespace fs = std::filesystem;

// Runs `verify`, and `inspect` beside it, on tables made once per suite, and checks exit codes and
// messages. SetUpTestSuite creates the folder, two fixed keys and three tables, which the tests
// then only read; a damage test changes a copy in memory and writes it under another name. Run
// sends both streams to fixed files in that folder and reads them back, so runs must follow one
// another and never overlap.
struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

// Everything is static because the tables are shared by a whole suite. VerifyDamageTest inherits
// the set-up and tear-down, so its suite makes a folder of its own; GoogleTest ends one suite
// before it starts the next, and one pointer serves both.
class VerifyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "sorvane-verify-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Must be set before the first Write or Run, which both dereference it.
    folder_ = new fs::path(pattern);
    Write("key.hex", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    Write("other.hex", "00112233445566778899aabbccddeeff\n");
    ASSERT_EQ(Run("make-table --key-file key.hex --counter " + Counter + " --out table.bin").exitCode, 0);
    ASSERT_EQ(Run("make-table --key-file key.hex --counter " + Counter + " --identity --out identity.bin").exitCode, 0);
    // Same counter as table.bin, so the two differ in the key they were made for and a complaint
    // about this table can't come from the counter.
    ASSERT_EQ(Run("make-table --key-file other.hex --counter " + Counter + " --out other.bin").exitCode, 0);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }

  // `sorvane ARGS`, or the whole command line ARGS when `whole`.
  static Outcome Run(const std::string& args, bool whole = false) {
    // With /dev/null as input a command that reads standard input meets its end at once instead of
    // waiting on the terminal. The redirections empty both files at each run, so no text of an
    // earlier run is read back.
    const std::string command = "cd '" + folder_->string() + "' && " + (whole ? "" : "'" SORVANE_TOOL "' ") + args +
                                " </dev/null >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    // -1 stands for anything but a normal exit and equals none of the codes the tests expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read("stdout.txt"), Read("stderr.txt")};
  }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(*folder_ / name, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(*folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static inline const std::string Counter = "00112233445566778899aabbccffffff";
  static inline fs::path* folder_ = nullptr;
};

TEST_F(VerifyTest, PassesTablesMadeForTheKeyAndCounter) {
  for (const char* table : {"table.bin", "identity.bin"}) {
    // Without --counter the report must still name the counter, which then can come only from the
    // table; with it, the text must be the same.
    for (const std::string& counter : {std::string(), " --counter " + Counter}) {
      const Outcome outcome = Run(std::string("verify --key-file key.hex --table ") + table + counter);
      EXPECT_EQ(outcome.exitCode, 0) << table << counter << ": " << outcome.err;
      // Compares the whole report, so a line added, dropped or reworded fails here.
      EXPECT_EQ(outcome.out, test::VerifyReport(Counter));
    }
  }
}

// The component an application loads is checked as well, unless told not to;
// one that is named must be there.
TEST_F(VerifyTest, SaysWhichCopiesOfTheCipherItChecked) {
  const std::string component = (fs::path(SORVANE_TOOL).parent_path() / "libsorvane.so").string();
  const Outcome named = Run("verify --key-file key.hex --table table.bin --component " + component);
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.out, test::VerifyReport(Counter));

  const Outcome without = Run("verify --key-file key.hex --table table.bin --no-component");
  EXPECT_EQ(without.exitCode, 0) << without.err;
  EXPECT_NE(without.out.find("checked: this command's own copy"), std::string::npos) << without.out;
  EXPECT_NE(without.out.find("not checked: the component (--no-component)"), std::string::npos) << without.out;

  // Two ways to name a component that is not there: the option, and for the empty string the
  // SORVANE_COMPONENT variable. The variable has to stand before the program, so that run passes a
  // whole command line.
  for (const std::string& missing : {std::string("--component ./none.so"), std::string("")}) {
    const std::string args = "verify --key-file key.hex --table table.bin " + missing;
    const Outcome outcome = missing.empty() ? Run("env SORVANE_COMPONENT=./none.so '" SORVANE_TOOL "' " + args, true)
                                            : Run(args);
    EXPECT_EQ(outcome.exitCode, 1) << args;
    EXPECT_NE(outcome.err.find("none.so"), std::string::npos) << args << ": " << outcome.err;
    // A failed check may not leave part of a passing report on standard output.
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
  }
}

// A table changed in one way, and the complaint that verify must make.
struct Damage {
  // Also becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // Works in place on the table's bytes and may shorten them.
  std::function<void(std::string& table)> apply;
  std::string complaint;
};

// GoogleTest finds this by argument type when it prints a parameter; without it a failure would
// show the struct's raw bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// VerifyTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class VerifyDamageTest : public VerifyTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(VerifyDamageTest, FailsSayingWhatIsWrong) {
  // Reads the intact table anew for each row, so damages do not add up.
  std::string table = Read("table.bin");
  GetParam().apply(table);
  Write("damaged.bin", table);
  const Outcome outcome = Run("verify --key-file key.hex --table damaged.bin --counter " + Counter);
  EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
  EXPECT_TRUE(outcome.out.empty()) << outcome.out;
  EXPECT_EQ(outcome.err.rfind("sorvane: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find(GetParam().complaint), std::string::npos) << outcome.err;
}

// Exclusive or with a mask that isn't zero is sure to change the byte, whatever it held. In the
// counter row the third byte 0x22 becomes 0x23, hence the 00112333 in its complaint.
void Flip(std::string& table, std::size_t offset, int bits) {
  table[offset] = static_cast<char>(table[offset] ^ bits);
}

// The positions are computed from the table's length, so this must be called on the table before
// its size changes. A truncated table gets its positions computed from the new length.
std::size_t SignaturePosition(const std::string& table, std::size_t k) {
  return ComputeSignaturePositions(static_cast<std::uint32_t>(table.size()), TableSignatureParameters)[k];
}

const std::string NotLea = "does not compute LEA-128-CTR under this key";

// Each row pins which complaint a damage leads to. The NotLea rows rely on their bytes lying
// outside the signature positions, or the signature could be blamed instead. The 248620 is written
// out in the text while the row itself uses WorkingCopySize, so a change of layout needs both
// looked at.
INSTANTIATE_TEST_SUITE_P(
    Tables, VerifyDamageTest,
    ::testing::Values(
        Damage{"SignatureByte", [](std::string& bytes) { Flip(bytes, SignaturePosition(bytes, 3), 0x40); },
               "signature"},
        Damage{"Truncated", [](std::string& bytes) { bytes.resize(bytes.size() - 1000); }, "signature"},
        Damage{"TruncatedBelowTheWorkingCopy", [](std::string& bytes) { bytes.resize(WorkingCopySize - 1); },
               "shorter than the 248620 bytes"},
        Damage{"OtherInitialCounter", [](std::string& bytes) { Flip(bytes, InitialCounterOffset + 2, 0x01); },
               "initial counter is 00112333"},
        // One read byte in each of a few regions: a carry of round 1, a first
        // step of round 0 (reached only from other counters), a rotate result
        // of round 23, a keystream map, a plain round key.
        Damage{"SumTableCarry",
               [](std::string& bytes) {
                 // The offset is built from the outside in: the chain area, one sum table in it,
                 // its fourth step table, then 2 * 77 = 154 bytes further. The mask changes a
                 // single bit, in the byte's upper half.
                 Flip(bytes, ChainAreaOffset + SumTableInArea(1, 2) + 3 * StepTableSize + 2 * 77, 0x10);
               },
               NotLea},
        Damage{"RoundZeroFirstStep",
               [](std::string& bytes) { Flip(bytes, ChainAreaOffset + SumTableInArea(0, 0) + 2 * 200, 0x03); }, NotLea},
        Damage{"RotateTableNibble",
               [](std::string& bytes) {
                 Flip(bytes, ChainAreaOffset + RotateTableInArea(9, 1) + 5 * StepTableSize + 2 * 9, 0x08);
               },
               NotLea},
        Damage{"KeystreamMapEntry",
               [](std::string& bytes) { Flip(bytes, KeystreamDecodeMapsOffset + 16 * 7 + 4, 0x02); }, NotLea},
        Damage{"MiddleRoundKey", [](std::string& bytes) { Flip(bytes, MiddleRoundKeysOffset + 100, 0x80); }, NotLea},
        // Keystream maps zeroed and output maps the identity: the component
        // would hand out the plaintext as the ciphertext.
        Damage{"PlaintextOut",
               [](std::string& bytes) {
                 for (std::size_t n = 0; n < BlockMapsSize; ++n) {
                   // With n % 16 each run of 16 entries holds 0 to 15, so an entry gives back its
                   // own index: entry 37 holds 5.
                   bytes[KeystreamDecodeMapsOffset + n] = 0;
                   bytes[OutputEncodeMapsOffset + n] = static_cast<char>(n % 16);
                 }
               },
               NotLea}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(VerifyTest, FailsForATableOfAnotherKey) {
  // No --counter here: the verdict has to come from what the table computes under key.hex.
  const Outcome outcome = Run("verify --key-file key.hex --table other.bin");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.err.find(NotLea), std::string::npos) << outcome.err;
}

TEST_F(VerifyTest, HelpAndWrongUse) {
  const Outcome help = Run("verify --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: sorvane verify --key-file KEYFILE --table TABLE [--counter HEX]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--no-component"), std::string::npos) << help.out;
  EXPECT_NE(Run("--help").out.find("verify"), std::string::npos);

  // A required option left out, or a counter of two digits, is wrong usage and gives 2. The run
  // below has its options in order but names a file that is not there, which gives 1.
  for (const char* args : {"verify --table table.bin", "verify --key-file key.hex",
                           "verify --key-file key.hex --table table.bin --counter 12"}) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitCode, 2) << args << ": " << outcome.err;
  }
  const Outcome missing = Run("verify --key-file key.hex --table none.bin");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.bin"), std::string::npos) << missing.err;
}

// inspect's signature line does not pass for an integrity check.
TEST_F(VerifyTest, InspectPointsToVerify) {
  const Outcome inspected = Run("inspect table.bin");
  ASSERT_EQ(inspected.exitCode, 0);
  // inspect is given no key, so it cannot tell whether the table fits one; its output must send
  // the reader to the command that can.
  EXPECT_NE(inspected.out.find("not an integrity check: see `sorvane verify`"), std::string::npos) << inspected.out;
  EXPECT_NE(Run("inspect --help").out.find("sorvane verify"), std::string::npos);
}

}  // namespace
}  // namespace sorvane::tools
