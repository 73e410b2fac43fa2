// A core dump of an application killed while it encrypts holds nothing of the
// table (no run of its plain middle round keys) and nothing of the data: the
// application keeps its own copies out of dumps, so every copy the dump
// could show is the component's (the kept table, the copies GetKey hands
// out, the working copy and the rearranged table, the data and ciphertext
// vectors). Ordinary memory of the application's is in the dump, and
// encryptions were under way when it was taken. The memory of the dump is
// searched; the threads' registers, which it records beside, may hold a few
// blocks of whatever a thread was copying or encrypting at that moment.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/TableLayout.h"
#include "support/RandomBytes.h"
#include "tablegen/TableMaker.h"

namespace {

namespace fs = std::filesystem;
using sorvane::ByteVector;

std::string FirstLineOf(const char* path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

void WriteFile(const fs::path& path, const ByteVector& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The memory of an ELF core: the bytes of its loaded segments.
std::vector<std::string_view> MemoryOf(const std::vector<char>& core) {
  std::vector<std::string_view> segments;
  Elf64_Ehdr header;
  if (core.size() < sizeof header) return segments;
  std::memcpy(&header, core.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_type != ET_CORE) return segments;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + i * header.e_phentsize;
    if (at + sizeof segment > core.size()) break;
    std::memcpy(&segment, core.data() + at, sizeof segment);
    if (segment.p_type != PT_LOAD || segment.p_filesz == 0 || segment.p_offset + segment.p_filesz > core.size()) continue;
    segments.emplace_back(core.data() + segment.p_offset, segment.p_filesz);
  }
  return segments;
}

bool Holds(const std::vector<std::string_view>& memory, const std::uint8_t* run, std::size_t length) {
  for (std::string_view segment : memory) {
    if (memmem(segment.data(), segment.size(), run, length)) return true;
  }
  return false;
}

std::string Hex(const ByteVector& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : bytes) hex += {digits[byte >> 4], digits[byte & 15]};
  return hex;
}

struct Dumped {
  std::string ended;      // how the subject ended
  std::string errors;     // what it wrote to standard error
  std::vector<char> core;
};

// Runs the subject in `folder`, where the kernel writes its core, with the
// core size limit raised to what the system allows.
Dumped RunSubject(const fs::path& folder, const std::string& marker, int threads) {
  const fs::path errors = folder / "errors.txt";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CORE, &limit);
    if (!freopen(errors.c_str(), "w", stderr)) _exit(121);
    setenv("SORVANE_COMPONENT", SORVANE_LIBRARY_PATH, 1);
    execl(DUMP_SUBJECT, DUMP_SUBJECT, "table.bin", "data.bin", marker.c_str(), std::to_string(threads).c_str(),
          static_cast<char*>(nullptr));
    _exit(122);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Dumped dumped;
  if (WIFSIGNALED(status)) {
    dumped.ended = "signal " + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? ", core dumped" : "");
  } else {
    dumped.ended = "exit " + std::to_string(WEXITSTATUS(status));
  }
  const std::vector<char> text = ReadFile(errors);
  dumped.errors.assign(text.begin(), text.end());
  for (const std::string& name : {std::string("core"), "core." + std::to_string(child)}) {
    if (fs::exists(folder / name)) dumped.core = ReadFile(folder / name);
  }
  return dumped;
}

TEST(CoreDump, OfAnApplicationKilledWhileItEncryptsHoldsNothingOfTheTableOrTheData) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers turn core dumps off in the programs they build";
#endif
  const std::string pattern = FirstLineOf("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern.find_first_of("|/%") != std::string::npos) {
    GTEST_SKIP() << "the kernel writes cores as \"" << pattern << "\": only a plain file name in the working folder "
                 << "can be found here";
  }
  rlimit limit{};
  getrlimit(RLIMIT_CORE, &limit);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < (rlim_t{1} << 30)) {
    GTEST_SKIP() << "core dumps are limited to " << limit.rlim_max << " bytes here";
  }

  sorvane::tablegen::TableOptions options;
  options.seed = 41;
  const ByteVector table = sorvane::tablegen::MakeTable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                                        {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9,
                                                         0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff},
                                                        options);
  // Long enough that each call spends most of its time in the cipher.
  const ByteVector data = sorvane::test::RandomBytes(std::size_t{8} << 20, 42);
  const ByteVector marker = sorvane::test::RandomBytes(32, 43);

  const fs::path folder = fs::temp_directory_path() / ("sorvane-core-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directory(folder);
  WriteFile(folder / "table.bin", table);
  WriteFile(folder / "data.bin", data);
  const Dumped dumped = RunSubject(folder, Hex(marker), 8);
  fs::remove_all(folder);

  ASSERT_EQ(dumped.ended, "signal 6, core dumped") << dumped.errors;
  ASSERT_FALSE(dumped.core.empty()) << "no core file was written";
  const std::vector<std::string_view> memory = MemoryOf(dumped.core);
  ASSERT_FALSE(memory.empty()) << "the core is no ELF core with memory";
  ASSERT_TRUE(Holds(memory, marker.data(), marker.size())) << "the application's own heap is not in the core";
  int inCalls = 0;
  ASSERT_EQ(std::sscanf(dumped.errors.c_str(), "in calls %d", &inCalls), 1) << dumped.errors;
  EXPECT_GT(inCalls, 0) << "no encryption was under way";

  // Twelve-byte runs: any 24 bytes in a row of the round keys hold one whole.
  constexpr std::size_t Run = 12;
  constexpr std::size_t Keys = sorvane::MiddleRoundCount * sorvane::RoundKeyRecordSize;
  int keyRunsFound = 0;
  for (std::size_t at = 0; at + Run <= Keys; at += Run) {
    keyRunsFound += Holds(memory, table.data() + sorvane::MiddleRoundKeysOffset + at, Run) ? 1 : 0;
  }
  EXPECT_EQ(keyRunsFound, 0) << "runs of the table's middle round keys are in the core";
  int dataRunsFound = 0;
  for (std::size_t at = 0; at + 64 <= data.size(); at += data.size() / 16) {
    dataRunsFound += Holds(memory, data.data() + at, 64) ? 1 : 0;
  }
  EXPECT_EQ(dataRunsFound, 0) << "runs of the data are in the core";
}

}  // namespace
