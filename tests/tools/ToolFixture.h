// Runs the `sorvane` command as a user would: a private folder, real files,
// standard input and output, exit codes, signals and messages.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sorvane::tools::test {

namespace fs = std::filesystem;

// Every signal whose default action ends a process and that a program can
// catch, but for those of a program's own fault (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS) and SIGXFSZ, which the command ignores.
inline std::vector<int> EndingSignals() {
  std::vector<int> signals{SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                           SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

struct Result {
  int exitCode;  // -1 when a signal ended the command
  int signal;    // the signal that ended it, or 0
  bool coreDumped;  // the signal's end wrote a core
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string environment;             // "NAME=value ..." for the command only
  std::string before;                  // shell commands run first, e.g. "ulimit -f 64"
  std::string output = ">stdout.bin";  // where standard output goes
  std::string program = SORVANE_TOOL;  // the command, or a copy of it
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test run under nohup (or by a runner that ignores SIGPIPE and the like)
    // must not hand an ignored signal down to the command.
    for (int signal : EndingSignals()) ::signal(signal, SIG_DFL);
    std::string pattern = (fs::temp_directory_path() / "sorvane-tool-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs `sorvane ARGS` in the folder, with `input` on standard input.
  Result Run(const std::string& args, const std::string& input = "", const RunOptions& options = {}) {
    Write("stdin.bin", input);
    std::string command = "cd '" + folder_.string() + "' && ";
    if (!options.before.empty()) command += options.before + " && ";
    // exec: the signal that ends the command ends the shell's process itself.
    command += "exec env " + options.environment + " '" + options.program + "' " + args + " <stdin.bin " +
               options.output + " 2>stderr.bin";
    const int status = std::system(command.c_str());
    Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                  WIFSIGNALED(status) && WCOREDUMP(status), Read("stdout.bin"), Read("stderr.bin")};
    for (const char* name : {"stdin.bin", "stdout.bin", "stderr.bin"}) fs::remove(folder_ / name);
    return result;
  }
  // The fault injection library preloaded, with `settings` in its environment.
  static RunOptions Injecting(const std::string& settings) {
    return {"LD_PRELOAD='" SORVANE_FAULT_INJECTION "' ASAN_OPTIONS=verify_asan_link_order=0 " + settings, "",
            ">stdout.bin", SORVANE_TOOL};
  }

  void Write(const std::string& name, const std::string& bytes) { std::ofstream(folder_ / name, std::ios::binary) << bytes; }
  std::string Read(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(folder_ / name)); }
  unsigned Mode(const std::string& name) const {
    struct stat info {};
    return ::stat((folder_ / name).c_str(), &info) == 0 ? info.st_mode & 0777u : 0u;
  }
  // Names in the folder: no temporary file may be left behind.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  std::string Listing() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder_)) names += entry.path().filename().string() + " ";
    return names;
  }
  // A key file, an identity table and a random table for counter `counter`.
  void MakeKeyAndTables(const std::string& counter) {
    ASSERT_EQ(Run("new-key --out key.hex").exitCode, 0);
    ASSERT_EQ(Run("make-table --key-file key.hex --counter " + counter + " --out table.bin").exitCode, 0);
    ASSERT_EQ(Run("make-table --key-file - --counter " + counter + " --identity --out identity.bin", Read("key.hex")).exitCode, 0);
  }

  fs::path folder_;
};

inline const std::string kCounter = "00112233445566778899aabbccffffff";

// What `verify` reports for a table that passes, with the component next to
// the command checked too.
inline std::string VerifyReport(const std::string& counter) {
  return "table computes LEA-128-CTR under this key, from the initial counter " + counter +
         "\nchecked: this command's own copy of the cipher, on each of its paths\n"
         "checked: the component " + (fs::path(SORVANE_TOOL).parent_path() / "libsorvane.so").string() +
         ", as an application loads it\n";
}

// What an interrupted run's output path holds before it, and whether the
// fault injection makes the file system refuse unnamed files.
enum class Output { New, Existing };
enum class Tmpfile { Unnamed, Refused };

// Bytes as lowercase hex digits, as the freed-memory search takes its secret.
inline std::string Hex(const std::string& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += {Digits[byte >> 4], Digits[byte & 15]};
  }
  return hex;
}

}  // namespace sorvane::tools::test
