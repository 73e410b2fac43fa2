// A run that a signal or a file size limit ends part-way leaves no file
// behind: no half-written output, no temporary file with a key, a table or
// plaintext in it, no private folder of the demo, and no core dump.
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/tools/ToolFixture.h"

namespace sorvane::tools {
namespace {

using namespace test;

// A Base64 text that decrypts to `size` bytes.
std::string Base64Of(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size / 3; ++i) text += "QUJD";
  return text + "\n";
}

class SignalDuringWrite : public ToolTest,
                          public ::testing::WithParamInterface<std::tuple<int, Output, Tmpfile>> {};

// The signal comes when the whole plaintext is written and not yet in place:
// the moment a temporary file holds the most.
TEST_P(SignalDuringWrite, LeavesNoFileAndAnExistingOutputAsItWas) {
  const auto [signal, output, tmpfile] = GetParam();
  MakeKeyAndTables(kCounter);
  Write("cipher.txt", Base64Of(300000));
  if (output == Output::Existing) Write("plain.bin", "earlier plaintext");
  const std::size_t before = Entries();

  std::string settings = "SORVANE_TEST_SIGNAL_AT_FSYNC=" + std::to_string(signal);
  if (tmpfile == Tmpfile::Refused) settings += " SORVANE_TEST_NO_TMPFILE=1";
  const Result result =
      Run("decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt --out plain.bin", "", Injecting(settings));
  EXPECT_EQ(result.signal, signal) << result.exitCode << " " << result.err;
  EXPECT_EQ(Entries(), before) << Listing();
  if (output == Output::Existing) {
    EXPECT_EQ(Read("plain.bin"), "earlier plaintext");
  } else {
    EXPECT_FALSE(Exists("plain.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWrite,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGINT, SIGHUP),
                                            ::testing::Values(Output::New, Output::Existing),
                                            ::testing::Values(Tmpfile::Unnamed, Tmpfile::Refused)));

// Each ending signal once, the real-time ones by their first and last.
std::vector<int> SignalsToTry() {
  std::vector<int> signals;
  for (int signal : EndingSignals()) {
    if (signal < SIGRTMIN || signal == SIGRTMIN || signal == SIGRTMAX) signals.push_back(signal);
  }
  return signals;
}

std::string TmpfileName(Tmpfile tmpfile) { return tmpfile == Tmpfile::Unnamed ? "Unnamed" : "NamedTemporary"; }

std::string SignalName(int signal) {
  if (signal >= SIGRTMIN) return "RT" + std::to_string(signal);
  const char* name = ::sigabbrev_np(signal);
  return name != nullptr ? name : std::to_string(signal);
}

class SignalWhileReplacing : public ToolTest, public ::testing::WithParamInterface<std::tuple<int, Tmpfile>> {};

// The signal comes when the new output is complete under its temporary name
// and the existing one is about to be replaced: the moment a temporary name
// holds the whole secret. The signal still ends the run, as it would have.
TEST_P(SignalWhileReplacing, RemovesTheTemporaryNameAndKeepsTheExistingOutput) {
  const auto [signal, tmpfile] = GetParam();
  MakeKeyAndTables(kCounter);
  Write("cipher.txt", Base64Of(300000));
  Write("plain.bin", "earlier plaintext");
  const std::size_t before = Entries();

  std::string settings = "SORVANE_TEST_SIGNAL_AT_RENAME=" + std::to_string(signal);
  if (tmpfile == Tmpfile::Refused) settings += " SORVANE_TEST_NO_TMPFILE=1";
  const Result result =
      Run("decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt --out plain.bin", "", Injecting(settings));
  EXPECT_EQ(result.signal, signal) << result.exitCode << " " << result.err;
  EXPECT_EQ(Entries(), before) << Listing();
  EXPECT_EQ(Read("plain.bin"), "earlier plaintext");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileReplacing,
                         ::testing::Combine(::testing::ValuesIn(SignalsToTry()),
                                            ::testing::Values(Tmpfile::Unnamed, Tmpfile::Refused)),
                         [](const auto& test) {
                           return SignalName(std::get<0>(test.param)) + "_" + TmpfileName(std::get<1>(test.param));
                         });

class KilledOnceInPlace : public ToolTest, public ::testing::WithParamInterface<Tmpfile> {};

// SIGKILL cannot be caught; once the new output has its name (at the flush of
// its folder), no temporary name may still hold the same bytes.
TEST_P(KilledOnceInPlace, LeavesTheOutputAndNoTemporaryName) {
  MakeKeyAndTables(kCounter);
  Write("cipher.txt", Base64Of(300000));
  const std::size_t before = Entries();
  std::string settings = "SORVANE_TEST_SIGNAL_AT_FSYNC=" + std::to_string(SIGKILL) + ":2";
  if (GetParam() == Tmpfile::Refused) settings += " SORVANE_TEST_NO_TMPFILE=1";
  const Result result =
      Run("decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt --out plain.bin", "", Injecting(settings));
  EXPECT_EQ(result.signal, SIGKILL) << result.exitCode << " " << result.err;
  EXPECT_EQ(Entries(), before + 1) << Listing();
  EXPECT_EQ(Read("plain.bin").size(), 300000u);
}

INSTANTIATE_TEST_SUITE_P(Tmpfiles, KilledOnceInPlace, ::testing::Values(Tmpfile::Unnamed, Tmpfile::Refused),
                         [](const auto& test) { return TmpfileName(test.param); });

struct SecretHolder {
  const char* name;
  std::string args;  // run with its output to a file, so that a flush comes once the secrets are in memory
};

// SIGQUIT (Ctrl-\) under an unlimited core size, once the command holds a
// key, a table or plaintext: the process is not dumpable, so no core is
// written, wherever the system would put it.
TEST_F(ToolTest, SigquitWritesNoCoreOfTheSecrets) {
  MakeKeyAndTables(kCounter);
  Write("message.txt", "plaintext that no core may hold");
  Write("cipher.txt", Base64Of(3000));
  struct rlimit core {};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  RunOptions options = Injecting("SORVANE_TEST_REPORT_DUMPABLE=1 SORVANE_TEST_SIGNAL_AT_FSYNC=" + std::to_string(SIGQUIT));
  options.before = "ulimit -c " + (core.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(core.rlim_max));
  const SecretHolder holders[] = {
      {"decrypt (key and plaintext)", "decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt --out plain.bin"},
      {"encrypt (table and plaintext)", "encrypt --table table.bin --in message.txt --out cipher.b64"},
      {"make-table (key and table)", "make-table --key-file key.hex --counter " + kCounter + " --out new-table.bin"},
  };
  for (const SecretHolder& holder : holders) {
    const std::string before = Listing();
    const Result result = Run(holder.args, "", options);
    EXPECT_EQ(result.signal, SIGQUIT) << holder.name << ": " << result.exitCode << " " << result.err;
    EXPECT_NE(result.err.find("dumpable: 0"), std::string::npos) << holder.name << ": " << result.err;
    EXPECT_FALSE(result.coreDumped) << holder.name;
    // Where the system's core pattern is a plain name, a core would be a new file here.
    EXPECT_EQ(Listing(), before) << holder.name;
    if (Listing() != before) {  // the next case starts as this one did
      for (const auto& entry : fs::directory_iterator(folder_)) {
        if (fs::is_regular_file(entry) && entry.path().filename().string().rfind("core", 0) == 0) fs::remove(entry);
      }
    }
  }
}

class FileSizeLimit : public ToolTest, public ::testing::WithParamInterface<std::tuple<Output, Tmpfile>> {};

// ulimit -f: the write fails, is reported, and nothing is left.
TEST_P(FileSizeLimit, FailsTheWriteAndLeavesNoFile) {
  const auto [output, tmpfile] = GetParam();
  MakeKeyAndTables(kCounter);
  Write("cipher.txt", Base64Of(300000));
  if (output == Output::Existing) Write("plain.bin", "earlier plaintext");
  const std::size_t before = Entries();

  RunOptions options = Injecting(tmpfile == Tmpfile::Refused ? "SORVANE_TEST_NO_TMPFILE=1" : "");
  options.before = "ulimit -f 64";
  const Result result =
      Run("decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt --out plain.bin", "", options);
  EXPECT_EQ(result.exitCode, 1) << result.signal;
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  EXPECT_EQ(Entries(), before) << Listing();
  if (output == Output::Existing) {
    EXPECT_EQ(Read("plain.bin"), "earlier plaintext");
  } else {
    EXPECT_FALSE(Exists("plain.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, FileSizeLimit,
                         ::testing::Combine(::testing::Values(Output::New, Output::Existing),
                                            ::testing::Values(Tmpfile::Unnamed, Tmpfile::Refused)));

TEST_F(ToolTest, FileSizeLimitOnStandardOutputIsAWriteError) {
  MakeKeyAndTables(kCounter);
  Write("cipher.txt", Base64Of(300000));
  RunOptions options;
  options.before = "ulimit -f 64";
  const Result result = Run("decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt", "", options);
  EXPECT_EQ(result.exitCode, 1) << result.signal;
  EXPECT_NE(result.err.find("write error: File too large"), std::string::npos) << result.err;
}

class DemoInterrupted : public ToolTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

// The demo's folder holds a key and a table: gone whenever the signal comes
// (its first flushes are the key file's and the folder's, the third the table's).
TEST_P(DemoInterrupted, RemovesItsPrivateFolder) {
  const auto [signal, fsyncCall] = GetParam();
  fs::create_directory(folder_ / "tmp");
  const Result result = Run("demo", "",
                            Injecting("TMPDIR=" + (folder_ / "tmp").string() + " SORVANE_TEST_SIGNAL_AT_FSYNC=" +
                                      std::to_string(signal) + ":" + std::to_string(fsyncCall)));
  EXPECT_EQ(result.signal, signal) << result.exitCode << " " << result.err;
  EXPECT_TRUE(fs::is_empty(folder_ / "tmp"));
}

INSTANTIATE_TEST_SUITE_P(Moments, DemoInterrupted,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGINT, SIGHUP), ::testing::Values(1, 2, 3)));

}  // namespace
}  // namespace sorvane::tools
