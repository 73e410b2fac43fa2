// The command as people type it: "-" for the standard streams, values attached
// with '=', usage errors that point to the right help, one rule for outputs
// that exist, exit codes that scripts can rely on, and plain words for a file
// that is no cipher table.
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>

#include "cipher/TableLayout.h"
#include "core/TableSignature.h"
#include "tablegen/HexParsing.h"
#include "tests/tools/ToolFixture.h"
#include "tools/Commands.h"

namespace sorvane::tools {
namespace {

using namespace test;

// Runs the command with given arguments and standard input, then checks exit codes, what lands on
// each output stream and which files appear or change. The fixture first makes a key, a message, a
// table and a ciphertext through named files, and the tests use these as inputs and as the
// expected results. That works because the key, counter and seed are fixed, so making the table
// again must give the same bytes. Several tests loop over a list of cases that share one folder,
// so files left by an earlier case are still there for the next.
const std::string kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";

class CommandUseTest : public ToolTest {
 protected:
  // The order matters: make-table reads the key file, and encrypt reads the table just made. A
  // failed ASSERT here keeps the test body from running on missing files.
  void SetUp() override {
    ToolTest::SetUp();
    WritePrivate("key.hex", kKey);
    WritePrivate("message.txt", "a message to encrypt\n");
    ASSERT_EQ(Run(makeTable_ + "--out table.bin").exitCode, 0);
    ASSERT_EQ(Run("encrypt --table table.bin --in message.txt --out cipher.txt").exitCode, 0);
  }
  // Owner-only, so that no warning about others reading it joins the messages.
  void WritePrivate(const std::string& name, const std::string& bytes) {
    Write(name, bytes);
    // The replacement test relies on this mode too: it expects 0600 after each run, whether the
    // file was kept or replaced.
    ASSERT_EQ(::chmod((folder_ / name).c_str(), 0600), 0);
  }
  // Counts newline characters, so a last line without one is not counted: "a\nb" gives 1. A count
  // of 2 therefore also means that both lines are ended.
  static std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

  // Ends in a space so that a test can append its own --out. The fixed seed is what lets a second
  // run be compared byte for byte with table.bin.
  const std::string makeTable_ = "make-table --key-file key.hex --counter " + kCounter + " --seed 7 ";
};

struct StreamCase {
  std::string args;
  std::string input;   // standard input
  std::string output;  // what standard output must hold, whole
};

TEST_F(CommandUseTest, DashNamesTheStandardStreamForEveryInputAndOutput) {
  const std::string table = Read("table.bin");
  const std::string verified = VerifyReport(kCounter);
  const StreamCase cases[] = {
      {makeTable_ + "--out -", "", table},
      {"make-table --key-file - --counter " + kCounter + " --seed 7 --out -", kKey, table},
      {"encrypt --table - --in message.txt", table, Read("cipher.txt")},
      {"encrypt --table table.bin --in - --out -", Read("message.txt"), Read("cipher.txt")},
      {"decrypt --key-file - --counter " + kCounter + " --in cipher.txt --out -", kKey, Read("message.txt")},
      {"verify --key-file - --table table.bin", kKey, verified},
      {"verify --key-file key.hex --table -", table, verified},
      // The input as the operand, a file or "-"
      {"encrypt --table table.bin message.txt", "", Read("cipher.txt")},
      {"encrypt --table table.bin -", Read("message.txt"), Read("cipher.txt")},
      {"decrypt --key-file key.hex --counter " + kCounter + " cipher.txt", "", Read("message.txt")},
      {"decrypt --key-file key.hex --counter " + kCounter + " --out - -- -", Read("cipher.txt"), Read("message.txt")},
  };
  for (const StreamCase& c : cases) {
    const Result result = Run(c.args, c.input);
    EXPECT_EQ(result.exitCode, 0) << c.args << ": " << result.err;
    EXPECT_TRUE(result.out == c.output) << c.args << ": standard output holds " << result.out.size() << " bytes";
    EXPECT_FALSE(Exists("-")) << c.args << " made a file named '-'";
  }
  const Result inspected = Run("inspect -", table);
  EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("signature:       passes"), std::string::npos) << inspected.out;

  // The status line names standard output; the key alone is on it.
  const Result key = Run("new-key --out -");
  ASSERT_EQ(key.exitCode, 0) << key.err;
  EXPECT_NO_THROW(tablegen::ParseKeyHex(key.out));
  EXPECT_EQ(key.out.size(), 33u);
  EXPECT_NE(key.err.find("wrote a new key to standard output"), std::string::npos) << key.err;
  const Result made = Run(makeTable_ + "--out -");
  EXPECT_NE(made.err.find("-byte table to standard output"), std::string::npos) << made.err;
  EXPECT_FALSE(Exists("-"));
}

struct UsageCase {
  std::string args;
  std::string message;  // in the first line
  std::string help;     // the help that the second line points to
};

// Every usage error is found before any work: nothing is read from standard
// input that a later input needed, and no output appears.
TEST_F(CommandUseTest, UsageErrorsSayWhatIsWrongAndPointToTheCommandsOwnHelp) {
  const std::string both = "cannot both read standard input";
  const std::string same = " are one and the same input ";
  const std::string counter = " --counter " + kCounter;
  fs::create_symlink("table.bin", folder_ / "table-link");
  fs::create_hard_link(folder_ / "key.hex", folder_ / "key-copy");
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  const UsageCase cases[] = {
      {"verify --key-file - --table -", "--key-file and --table " + both, "verify"},
      {"encrypt --table - --out out.b64", "--table and --in " + both, "encrypt"},
      {"encrypt --table - --in - --out out.b64", "--table and --in " + both, "encrypt"},
      {"decrypt --key-file -" + counter + " --out out.bin", "--key-file and --in " + both, "decrypt"},
      {"decrypt --key-file -" + counter + " --in - --out out.bin", "--key-file and --in " + both, "decrypt"},
      // Standard input by its names, and one file by two paths.
      {"encrypt --table /dev/stdin --out out.b64",
       "--table and --in" + same + "('/dev/stdin' and standard input); give each a file of its own "
       "(--in reads standard input when not given)", "encrypt"},
      {"encrypt --table /dev/fd/0 --in - --out out.b64", "--table and --in" + same + "('/dev/fd/0' and standard input)",
       "encrypt"},
      {"encrypt --table /proc/self/fd/0 --in /dev/stdin --out out.b64",
       "--table and --in" + same + "('/proc/self/fd/0' and '/dev/stdin')", "encrypt"},
      {"verify --key-file - --table /dev/stdin" + counter, "--key-file and --table" + same + "(standard input and '/dev/stdin')",
       "verify"},
      {"decrypt --key-file /dev/stdin" + counter + " --out out.bin", "--key-file and --in" + same, "decrypt"},
      {"encrypt --table stdin.bin --out out.b64", "--table and --in" + same + "('stdin.bin' and standard input)", "encrypt"},
      {"encrypt --table table.bin --in table-link --out out.b64", "--table and --in" + same + "('table.bin' and 'table-link')",
       "encrypt"},
      {"verify --key-file key.hex --table key-copy" + counter, "--key-file and --table" + same + "('key.hex' and 'key-copy')",
       "verify"},
      {"decrypt --key-file fifo" + counter + " --in fifo --out out.bin", "--key-file and --in" + same + "('fifo' and 'fifo')",
       "decrypt"},
      {"decrypt --key-file -" + counter + " --out out.bin -", "--key-file and FILE " + both, "decrypt"},
      {"encrypt --table - --out out.b64 -", "--table and FILE " + both, "encrypt"},
      {"encrypt --table table.bin --in message.txt message.txt", "the input is given twice: as FILE and with --in",
       "encrypt"},
      {"encrypt --table table.bin message.txt cipher.txt", "unexpected argument 'cipher.txt'", "encrypt"},
      {"new-key --out=out.hex --force=yes", "option --force takes no value", "new-key"},
      {"make-table --key-file=" + counter + " --out out.bin", "option --key-file needs a value", "make-table"},
      {"make-table" + counter + " --out out.bin --key-file", "option --key-file needs a value", "make-table"},
      {"make-table --key=0f1e2d3c4b5a69788796a5b4c3d2e1f0" + counter + " --out out.bin", "unknown option --key",
       "make-table"},
      {"make-table -k=0f1e2d3c4b5a69788796a5b4c3d2e1f0" + counter + " --out out.bin", "unknown option -k",
       "make-table"},
      {"make-table --key-file key.hex --out out.bin", "option --counter is required", "make-table"},
      {"encrypt --table table.bin --table=table.bin --out out.b64", "option --table given twice", "encrypt"},
      {"inspect", "missing argument", "inspect"},
      {"verify --key-file key.hex --table table.bin --counter 12", "--counter", "verify"},
      {"frobnicate", "unknown command 'frobnicate'", ""},
      {"help frobnicate", "unknown command 'frobnicate'", ""},
      {"--bogus", "unknown option --bogus", ""},
      {"--bogus=0f1e2d3c4b5a69788796a5b4c3d2e1f0", "unknown option --bogus", ""},
  };
  for (const UsageCase& c : cases) {
    const std::size_t before = Entries();
    const Result result = Run(c.args, Read("table.bin"));
    EXPECT_EQ(result.exitCode, 2) << c.args << ": " << result.err;
    EXPECT_EQ(result.err.rfind("sorvane: ", 0), 0u) << c.args << ": " << result.err;
    EXPECT_EQ(Lines(result.err), 2u) << c.args << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << ": " << result.err;
    const std::string help = c.help.empty() ? "sorvane --help" : "sorvane " + c.help + " --help";
    EXPECT_NE(result.err.find("\nTry '" + help + "'.\n"), std::string::npos) << c.args << ": " << result.err;
    EXPECT_EQ(result.err.find("0f1e2d3c"), std::string::npos) << c.args << ": the key was repeated";
    EXPECT_TRUE(result.out.empty()) << c.args;
    EXPECT_EQ(Entries(), before) << c.args << ": " << Listing();
  }
}

TEST_F(CommandUseTest, ValuesMayBeAttachedAndDoubleDashEndsTheOptions) {
  const Result made = Run("make-table --key-file=key.hex --counter=" + kCounter + " --seed=7 --out=attached.bin");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Same key, counter and seed as the fixture's table, so a value that was cut wrongly at its '='
  // would give other bytes or an error.
  EXPECT_EQ(Read("attached.bin"), Read("table.bin"));
  const Result encrypted = Run("encrypt --table=table.bin --in=message.txt");
  EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err;
  EXPECT_EQ(encrypted.out, Read("cipher.txt"));

  // The name itself begins with two dashes: without the separate "--" in the next command it would
  // stand where an option is expected.
  WritePrivate("--odd.bin", Read("table.bin"));
  const Result odd = Run("inspect -- --odd.bin");
  EXPECT_EQ(odd.exitCode, 0) << odd.err;
  EXPECT_NE(odd.out.find("signature:       passes"), std::string::npos) << odd.out;
}

TEST_F(CommandUseTest, HelpCommandShowsEachCommandsOwnHelp) {
  EXPECT_EQ(Run("help").out, Run("--help").out);
  EXPECT_EQ(Run("-h").out, Run("--help").out);
  EXPECT_EQ(Run("-V").out, Run("--version").out);
  EXPECT_EQ(Run("-V").out, "sorvane " SORVANE_VERSION "\n");
  for (const Command& command : AllCommands) {
    const std::string name = command.name;
    const Result viaHelp = Run("help " + name);
    const Result viaOption = Run(name + " --help");
    EXPECT_EQ(viaHelp.exitCode, 0) << name << ": " << viaHelp.err;
    EXPECT_EQ(viaHelp.out.rfind("usage: sorvane " + name, 0), 0u) << name << ": " << viaHelp.out;
    EXPECT_EQ(viaHelp.out, viaOption.out) << name;
  }
}

struct ReplaceCase {
  std::string args;
  const char* output;
  bool replaced;
};

// An existing output is replaced whole, for every subcommand, except a key
// file: without --force it stays, and the refusal names --force.
TEST_F(CommandUseTest, ExistingOutputsAreReplacedExceptAKeyFileWithoutForce) {
  // The case that must be refused comes last and leaves old.hex with its old contents, which the
  // link test after the loop needs. It is also the only refusal, so the expected message can name
  // that file directly.
  const ReplaceCase cases[] = {
      {makeTable_ + "--out old.bin", "old.bin", true},
      {"encrypt --table table.bin --in message.txt --out old.b64", "old.b64", true},
      {"decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt --out old.txt", "old.txt", true},
      {"new-key --out old.hex --force", "old.hex", true},
      {"new-key --out old.hex", "old.hex", false},
  };
  for (const ReplaceCase& c : cases) {
    // Puts the marker text back before each run, since the --force case has just replaced old.hex
    // with a new key.
    WritePrivate(c.output, "old contents\n");
    const Result result = Run(c.args);
    EXPECT_EQ(Read(c.output) != "old contents\n", c.replaced) << c.args;
    // Holds for both outcomes: a kept file keeps its mode, and a replacement must not become
    // readable by others.
    EXPECT_EQ(Mode(c.output), 0600u) << c.args;
    if (c.replaced) {
      EXPECT_EQ(result.exitCode, 0) << c.args << ": " << result.err;
    } else {
      EXPECT_EQ(result.exitCode, 1) << c.args;
      EXPECT_NE(result.err.find("refusing to overwrite the existing key file 'old.hex' (--force replaces it"),
                std::string::npos)
          << c.args << ": " << result.err;
    }
  }
  // A link to a key file is kept too.
  fs::create_symlink("old.hex", folder_ / "link.hex");
  // The link's target is a relative name, so it resolves beside the link, to the old.hex that the
  // last case left in place.
  const Result linked = Run("new-key --out link.hex");
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_NE(linked.err.find("--force"), std::string::npos) << linked.err;
  // is_symlink looks at the link itself, so this fails if the command put a regular file in its
  // place.
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.hex"));
}

// A table of `length` bytes cut from `table` that carries the signature, if
// the signature's positions for that length allow one.
std::string SignedCut(std::string table, std::size_t length) {
  // `table` is a copy, so the caller's bytes stay as they were.
  table.resize(length);
  // The positions depend on the length, so the signature of the full table does not carry over to
  // a cut one and has to be written again. Should two positions coincide, the later write wins;
  // the caller therefore verifies the result.
  const auto positions = ComputeSignaturePositions(static_cast<std::uint32_t>(length), TableSignatureParameters);
  for (std::size_t k = 0; k < SignatureLength; ++k) table[positions[k]] = static_cast<char>(ExpectedSignature[k]);
  return table;
}

struct InspectCase {
  const char* name;
  std::string bytes;
  int exitCode;
  std::string complaint;  // on standard error when it fails
  std::string hint;       // the plain-words line, if any
};

TEST_F(CommandUseTest, InspectExitsOneAfterItsReportForNoUsableTable) {
  const std::string table = Read("table.bin");
  std::string flipped = table;
  flipped[ComputeSignaturePositions(static_cast<std::uint32_t>(table.size()), TableSignatureParameters)[5]] ^= 0x20;
  std::size_t shortLength = WorkingCopySize - 1;
  while (!VerifyTableSignature(reinterpret_cast<const std::uint8_t*>(SignedCut(table, shortLength).data()),
                               static_cast<std::uint32_t>(shortLength))) {
    --shortLength;
  }
  const InspectCase cases[] = {
      {"a table", table, 0, "", ""},
      {"a signature byte changed", flipped, 1, "its signature fails", ""},
      {"signed but too short", SignedCut(table, shortLength), 1, "it is shorter than the cipher reads",
       "shorter than any cipher table"},
      {"a key file", kKey, 1, "its signature fails", "looks like a key file"},
      {"one byte", std::string(1, '\x01'), 1, "its signature fails", "is 1 byte long"},
  };
  for (const InspectCase& c : cases) {
    WritePrivate("inspected.bin", c.bytes);
    const Result result = Run("inspect inspected.bin");
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
    const std::string unit = c.bytes.size() == 1 ? " byte\n" : " bytes\n";
    EXPECT_NE(result.out.find("length:          " + std::to_string(c.bytes.size()) + unit), std::string::npos)
        << c.name << ": " << result.out;
    if (c.exitCode == 0) {
      EXPECT_EQ(result.err, "") << c.name;
      continue;
    }
    EXPECT_EQ(result.err.rfind("sorvane: 'inspected.bin' is no usable cipher table: " + c.complaint, 0), 0u)
        << c.name << ": " << result.err;
    EXPECT_EQ(Lines(result.err), c.hint.empty() ? 1u : 2u) << c.name << ": " << result.err;
    if (!c.hint.empty()) {
      EXPECT_NE(result.err.find(c.hint), std::string::npos) << c.name << ": " << result.err;
    }
  }
}

struct NonTableCase {
  const char* name;
  std::string bytes;
  std::string hint;  // empty: the component's line alone
};

// The component's HRESULT and message stay as they are; a file that is
// plainly not a table gets one more line saying what it looks like.
TEST_F(CommandUseTest, AFileThatIsNoTableIsSaidToBeWhatItLooksLike) {
  // A fixed seed gives the same bytes on every run, so what the random cases look like to the
  // command does not vary.
  std::mt19937 rng(3);
  // As long as a real table, so the last case cannot be refused for its length and, with no text
  // to recognise, expects no hint.
  std::string randomBytes(Read("table.bin").size(), '\0');
  for (char& c : randomBytes) c = static_cast<char>(rng());
  const std::string maker = "; `sorvane make-table` makes cipher tables";
  // Each hint is matched as a part of the line, so some stop before the line's end. Only the short
  // binary file spells out the closing advice, by adding `maker`.
  const NonTableCase cases[] = {
      {"a key file", kKey,
       "the --table file looks like a key file (32 hex digits), not a cipher table; `sorvane make-table --key-file` "
       "makes a cipher table from it"},
      {"Base64 text", Read("cipher.txt"), "the --table file looks like Base64 text (what `sorvane encrypt` writes)"},
      {"other text", "Dear reader,\n\tthis is a letter: no table.\n", "the --table file looks like text"},
      {"a short binary file", randomBytes.substr(0, 1000),
       "the --table file is 1000 bytes long, shorter than any cipher table (the cipher reads 248620 bytes)" + maker},
      {"random bytes of a table's length", randomBytes, ""},
  };
  const std::string refused = "sorvane: 0x80040203 Failed to load table: NativeTableReadError: ";
  for (const NonTableCase& c : cases) {
    WritePrivate("given.bin", c.bytes);
    const Result result = Run("encrypt --table given.bin --in message.txt");
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.err.rfind(refused, 0), 0u) << c.name << ": " << result.err;
    EXPECT_EQ(Lines(result.err), c.hint.empty() ? 1u : 2u) << c.name << ": " << result.err;
    if (!c.hint.empty()) {
      // The newline and prefix show that the hint is a line of its own, after the component's
      // message and not inside it.
      EXPECT_NE(result.err.find("\nsorvane: " + c.hint), std::string::npos) << c.name << ": " << result.err;
      // Checked apart from the hint because the Base64 and plain text cases stop before the part
      // that names make-table.
      EXPECT_NE(result.err.find("`sorvane make-table"), std::string::npos) << c.name << ": " << result.err;
    }
    EXPECT_TRUE(result.out.empty()) << c.name;

    // verify says the same of it, after its own reason.
    const Result verified = Run("verify --key-file key.hex --table given.bin");
    EXPECT_EQ(verified.exitCode, 1) << c.name;
    // The same line counts as for encrypt: verify's own reason, then the hint if there is one. The
    // wording of that reason is not checked here.
    EXPECT_EQ(Lines(verified.err), c.hint.empty() ? 1u : 2u) << c.name << ": " << verified.err;
    if (!c.hint.empty()) {
      EXPECT_NE(verified.err.find("\nsorvane: " + c.hint), std::string::npos) << c.name << ": " << verified.err;
    }
  }
}

struct ComponentCase {
  const char* name;
  std::string args;         // after "encrypt --table table.bin message.txt"
  std::string environment;  // for the command
  std::string first;        // the start of the first line of standard error
  std::string hint;         // in the second line
};

// A component that cannot be loaded is named with what it is (missing, no
// component, nowhere the loader looks) and the two ways to name the right one.
TEST_F(CommandUseTest, AComponentThatCannotBeLoadedIsSaidToBeWhatItIs) {
  const std::string takes = "--component and SORVANE_COMPONENT take the path of libsorvane.so";
  const std::string notElf = "sorvane: 0x8007007E ./table.bin: invalid ELF header\n";
  const ComponentCase cases[] = {
      {"an existing file without a slash", "--component table.bin", "", notElf,
       "'./table.bin' is no component this system can load; " + takes},
      {"the same from the environment", "", "SORVANE_COMPONENT=table.bin", notElf,
       "'./table.bin' is no component this system can load; " + takes},
      {"a missing path", "--component lib/libsorvane.so", "",
       "sorvane: 0x8007007E lib/libsorvane.so: cannot open shared object file",
       "there is no component at 'lib/libsorvane.so'; " + takes},
      {"a name nowhere", "--component libnowhere.so", "",
       "sorvane: 0x8007007E libnowhere.so: cannot open shared object file",
       "there is no 'libnowhere.so' here, and the system's loader finds none in its folders (LD_LIBRARY_PATH"},
  };
  for (const ComponentCase& c : cases) {
    RunOptions options;
    options.environment = c.environment;
    const Result result = Run("encrypt --table table.bin message.txt " + c.args, "", options);
    EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
    EXPECT_EQ(result.err.rfind(c.first, 0), 0u) << c.name << ": " << result.err;
    EXPECT_EQ(Lines(result.err), 2u) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find("\nsorvane: " + c.hint), std::string::npos) << c.name << ": " << result.err;
    EXPECT_TRUE(result.out.empty()) << c.name;
  }

  // A copy of the command with its runtime and no component beside it: the
  // folders it looked in, before any input is read.
  fs::create_directories(folder_ / "alone" / "bin");
  const fs::path built = fs::path(SORVANE_TOOL).parent_path();
  fs::copy_file(SORVANE_TOOL, folder_ / "alone" / "bin" / "sorvane");
  fs::copy_file(built / "libombrel-runtime.so.0", folder_ / "alone" / "bin" / "libombrel-runtime.so.0");
  RunOptions alone;
  alone.program = (folder_ / "alone" / "bin" / "sorvane").string();
  const Result result = Run("encrypt --table table.bin -", "never read", alone);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.err, "sorvane: no component: there is no libsorvane.so in " + (folder_ / "alone" / "bin").string() +
                            " or " + (folder_ / "alone" / "lib").string() +
                            "\nsorvane: name the component with --component PATH or SORVANE_COMPONENT=PATH\n");
}

}  // namespace
}  // namespace sorvane::tools
