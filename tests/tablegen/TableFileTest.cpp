#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tablegen/InputFile.h"
#include "tablegen/PrivateFile.h"
#include "tablegen/TableFile.h"
#include "tablegen/TablegenError.h"
#include "tests/tablegen/TestData.h"

namespace sorvane::tablegen {
namespace {

namespace fs = std::filesystem;

class TablegenTableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tablegen-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static unsigned Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777u;
  }
  // Everything in the folder: no temporary file may be left behind.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  static void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
  ByteVector table_ = testing::TestData(61).RandomBytes(5000);
};

TEST_F(TablegenTableFileTest, RoundTripsOwnerOnlyWhateverTheUmask) {
  const fs::path path = folder_ / "table.bin";
  const mode_t previous = ::umask(0);
  WriteTableFile(path, table_);
  ::umask(previous);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(ReadTableFile(path), table_);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(TablegenTableFileTest, ReplacesAnExistingFileWholeAndTightensItsMode) {
  const fs::path path = folder_ / "table.bin";
  WriteText(path, "old contents");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  WriteTableFile(path, table_);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(ReadTableFile(path), table_);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(TablegenTableFileTest, ReplacesASymbolicLinkWithoutWritingThroughIt) {
  const fs::path target = folder_ / "target.txt";
  const fs::path link = folder_ / "table.bin";
  WriteText(target, "keep me");
  fs::create_symlink(target, link);
  WriteTableFile(link, table_);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadTableFile(link), table_);
  EXPECT_EQ(ReadText(target), "keep me");
}

TEST_F(TablegenTableFileTest, RefusesAFolderOrALinkToOneAndWritesNothingInside) {
  const fs::path inner = folder_ / "inner";
  fs::create_directory(inner);
  const fs::path link = folder_ / "link";
  fs::create_directory_symlink(inner, link);
  EXPECT_THROW(WriteTableFile(inner, table_), FileError);
  EXPECT_THROW(WriteTableFile(link, table_), FileError);
  EXPECT_TRUE(fs::is_empty(inner));
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(TablegenTableFileTest, FailsCleanlyWhenTheFolderIsMissingOrTheTableEmpty) {
  EXPECT_THROW(WriteTableFile(folder_ / "missing" / "table.bin", table_), FileError);
  const fs::path path = folder_ / "table.bin";
  WriteText(path, "old contents");
  EXPECT_THROW(WriteTableFile(path, ByteVector{}), FileError);
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(TablegenTableFileTest, ReadingRefusesMissingEmptyAndNonRegularFiles) {
  EXPECT_THROW(ReadTableFile(folder_ / "missing"), FileError);
  const fs::path empty = folder_ / "empty";
  WriteText(empty, "");
  EXPECT_THROW(ReadTableFile(empty), FileError);
  EXPECT_THROW(ReadTableFile(folder_), FileError);
}

TEST_F(TablegenTableFileTest, ErrorsNameThePath) {
  const fs::path missing = folder_ / "no-such-table";
  try {
    ReadTableFile(missing);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("no-such-table"), std::string::npos) << error.what();
  }
}

TEST_F(TablegenTableFileTest, RefusingWriteLeavesAnExistingFileOrLinkAloneAndNoTemporary) {
  const fs::path path = folder_ / "key";
  WritePrivateFile(path, ByteVector{'a', 'b'}, Overwrite::Refuse, "key file");
  EXPECT_EQ(ReadText(path), "ab");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_THROW(WritePrivateFile(path, ByteVector{'c'}, Overwrite::Refuse, "key file"), FileError);
  EXPECT_EQ(ReadText(path), "ab");
  const fs::path dangling = folder_ / "dangling";
  fs::create_symlink(folder_ / "nowhere", dangling);
  EXPECT_THROW(WritePrivateFile(dangling, ByteVector{'c'}, Overwrite::Refuse, "key file"), FileError);
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
  EXPECT_EQ(Entries(), 2u);
}

}  // namespace
}  // namespace sorvane::tablegen

namespace sorvane::tablegen {
namespace {

// A pipe holding `bytes`, its writer closed.
int PipeWith(const std::string& bytes) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  return ends[0];
}

TEST(TablegenStreamInput, TakesExactlyTheLimitAndRefusesOneByteMore) {
  const int exact = PipeWith(std::string(300, 'a'));
  EXPECT_EQ(ReadStream(exact, 300, "key file", "pipe"), ByteVector(300, 'a'));
  ::close(exact);
  const int over = PipeWith(std::string(301, 'a'));
  try {
    ReadStream(over, 300, "key file", "pipe");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("longer than 300 bytes"), std::string::npos) << e.what();
  }
  ::close(over);
  // Growing past the first chunk keeps every byte in order.
  std::string large(200000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  std::string pending = large;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    EXPECT_EQ(::write(ends[1], pending.data(), pending.size()), static_cast<ssize_t>(pending.size()));
    ::close(ends[1]);
  });
  const ByteVector read = ReadStream(ends[0], large.size(), "input", "pipe");
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(std::string(read.begin(), read.end()), large);
}

TEST_F(TablegenTableFileTest, FifoInputWithoutAWriterReadsAsEmptyAndAFifoOutputIsWrittenInPlace) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(ReadInputFile(fifo, 100, "input").bytes.empty());

  std::string received;
  std::thread reader([&] { received = ReadText(fifo); });
  WritePrivateFile(fifo, ByteVector{'o', 'u', 't'}, Overwrite::Refuse, "output file");
  reader.join();
  EXPECT_EQ(received, "out");
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(TablegenTableFileTest, TellsWhetherOthersMayReadARegularFile) {
  const fs::path path = folder_ / "table.bin";
  WriteTableFile(path, table_);
  EXPECT_FALSE(ReadInputFile(path, table_.size(), "table file").readableByOthers);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_TRUE(ReadInputFile(path, table_.size(), "table file").readableByOthers);
  EXPECT_THROW(ReadInputFile(path, table_.size() - 1, "table file"), FileError);
}

}  // namespace
}  // namespace sorvane::tablegen
