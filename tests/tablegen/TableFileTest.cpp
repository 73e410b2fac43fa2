/*
 * Runs the table, private-file and input readers and writers against real files, links, FIFOs and
 * pipes. Each fixture test works in its own temporary folder, removed afterwards, and after a
 * write many of them count the folder's entries, because a leftover temporary file would show up
 * as one too many. The tests look at what is at the path afterwards (contents, mode, link or not)
 * as well as at the exception, so a refusal also has to leave the old state in place.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fileio/FileError.h"
#include "fileio/InputFile.h"
#include "fileio/PrivateFile.h"
#include "tablegen/TableFile.h"
#include "tests/tablegen/TestData.h"

namespace sorvane::tablegen {
namespace {

using namespace fileio;

namespace fs = std::filesystem;

class TablegenTableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tablegen-file-XXXXXX").string();
    // mkdtemp replaces the six X's in the string's own buffer, so the folder's name is known only
    // after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static unsigned Mode(const fs::path& path) {
    // lstat describes the entry itself, so a link left in place would not pass for the file it
    // points to.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777u;
  }
  // Everything in the folder: no temporary file may be left behind.
  std::size_t Entries() const {
    // Counts direct entries only; what lies inside a subfolder is not seen.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  static void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
  // Arbitrary bytes rather than a real table: the round trips expect them back unchanged, whatever
  // they mean.
  ByteVector table_ = testing::TestData(61).RandomBytes(5000);
};

TEST_F(TablegenTableFileTest, RoundTripsOwnerOnlyWhateverTheUmask) {
  const fs::path path = folder_ / "table.bin";
  // With a umask of 0 nothing is masked off, so the 0600 below has to come from the writer. The
  // umask belongs to the whole process and is put back before the checks.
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
  // Starts the file off readable by others, so that 0600 afterwards shows the old mode was not
  // carried over.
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
  // The link's own name must now hold the table, while the target keeps its text; a write that
  // followed the link would fail both this and the last check.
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
  // The folder and the link made above; a third entry would be a leftover temporary file.
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(TablegenTableFileTest, FailsCleanlyWhenTheFolderIsMissingOrTheTableEmpty) {
  EXPECT_THROW(WriteTableFile(folder_ / "missing" / "table.bin", table_), FileError);
  const fs::path path = folder_ / "table.bin";
  WriteText(path, "old contents");
  // The refusal must come before the old file is touched, which is why its contents and the entry
  // count are checked next.
  EXPECT_THROW(WriteTableFile(path, ByteVector{}), FileError);
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(TablegenTableFileTest, ReadingRefusesMissingEmptyAndNonRegularFiles) {
  EXPECT_THROW(ReadTableFile(folder_ / "missing"), FileError);
  const fs::path empty = folder_ / "empty";
  WriteText(empty, "");
  EXPECT_THROW(ReadTableFile(empty), FileError);
  // A folder exists and can be opened for reading on Linux, so existence alone must not be enough.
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
  // Refuse still creates the file when the name is free; only the second call meets an existing
  // one.
  WritePrivateFile(path, ByteVector{'a', 'b'}, Overwrite::Refuse, "key file");
  EXPECT_EQ(ReadText(path), "ab");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_THROW(WritePrivateFile(path, ByteVector{'c'}, Overwrite::Refuse, "key file"), ExistingFileError);
  EXPECT_EQ(ReadText(path), "ab");
  const fs::path dangling = folder_ / "dangling";
  // A check that follows links would find nothing here and take the name for free. The link itself
  // has to count as existing, and its target must not be created through it.
  fs::create_symlink(folder_ / "nowhere", dangling);
  EXPECT_THROW(WritePrivateFile(dangling, ByteVector{'c'}, Overwrite::Refuse, "key file"), ExistingFileError);
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
  EXPECT_EQ(Entries(), 2u);
}

// One link to refuse: the target is stored in the link as written, and the message is a fragment
// the error must contain.
struct UnfollowableLink {
  const char* name;
  std::string target;
  const char* message;
};

// A link whose target cannot be reached is never replaced by a private file:
// a descriptor that is not open (what /dev/stdout is with standard output
// closed), a loop, a path through a file. Only a plainly missing target is
// a dangling link, replaced and not followed.
TEST_F(TablegenTableFileTest, RefusesToReplaceALinkThatCannotBeFollowed) {
  WriteText(folder_ / "plain.txt", "a file");
  // Relative targets are resolved from the folder that holds the link, so these two point at each
  // other.
  fs::create_symlink("loop-b", folder_ / "loop-a");
  fs::create_symlink("loop-a", folder_ / "loop-b");
  const int closed = ::open("/dev/null", O_RDONLY);  // a descriptor number certain to be free once closed
  // Fatal, since the number goes into the /proc path below and -1 would name no descriptor.
  ASSERT_GE(closed, 0);
  ::close(closed);
  const std::string closedFd = "/proc/self/fd/" + std::to_string(closed);
  fs::create_symlink(closedFd, folder_ / "via-proc");
  const UnfollowableLink cases[] = {
      {"a closed descriptor", closedFd, "a file descriptor that is not open"},
      {"a link to a closed descriptor", (folder_ / "via-proc").string(), "a file descriptor that is not open"},
      {"a descriptor below a closed one", closedFd + "/x", "a file descriptor that is not open"},
      {"a loop", "loop-a", "cannot be followed: Too many levels of symbolic links"},
      {"a path through a file", "plain.txt/x", "cannot be followed: Not a directory"},
  };
  for (const UnfollowableLink& c : cases) {
    const fs::path link = folder_ / "out";
    fs::create_symlink(c.target, link);
    // Counted with the link already in place, so the refused write must leave the number as it is.
    const std::size_t before = Entries();
    try {
      WritePrivateFile(link, ByteVector{'s', 'e', 'c', 'r', 'e', 't'}, Overwrite::Replace, "output file");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("refusing to write output file in place of the link"), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    // Fatal, because read_symlink throws when the path is no longer a link.
    ASSERT_TRUE(fs::is_symlink(link)) << c.name;
    EXPECT_EQ(fs::read_symlink(link).string(), c.target) << c.name;
    EXPECT_EQ(Entries(), before) << c.name;
    // The next case creates its link under the same name, which fails while this one exists.
    fs::remove(link);
  }

  const fs::path dangling = folder_ / "dangling";
  // The contrasting case: even the target's folder is missing, so the write succeeds only by
  // replacing the link, and the folder must not appear.
  fs::create_symlink("nowhere/missing.txt", dangling);
  WritePrivateFile(dangling, ByteVector{'o', 'k'}, Overwrite::Replace, "output file");
  EXPECT_FALSE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadText(dangling), "ok");
  EXPECT_EQ(Mode(dangling), 0600u);
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
}

// A link to a descriptor open on a regular file (standard input from a file,
// /proc/self/fd/N) is the descriptor's, not a file of its own: never replaced.
TEST_F(TablegenTableFileTest, RefusesToReplaceALinkToADescriptorOfARegularFile) {
  WriteText(folder_ / "input.txt", "an input");
  // The descriptor stays open during the write, so here the link does lead to a regular file; the
  // refusal has to come from its being a descriptor link, not from a failed lookup.
  const int fd = ::open((folder_ / "input.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const fs::path link = folder_ / "out";
  fs::create_symlink("/proc/self/fd/" + std::to_string(fd), link);
  EXPECT_THROW(WritePrivateFile(link, ByteVector{'s'}, Overwrite::Replace, "output file"), FileError);
  ::close(fd);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(folder_ / "input.txt"), "an input");
  EXPECT_EQ(Entries(), 2u);
}

// A pipe holding `bytes`, its writer closed.
int PipeWith(const std::string& bytes) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  // There is no reader yet, so the bytes must fit the pipe's buffer or this call would block; the
  // callers send about 300. Closing the writing end then lets the reader see the end of the stream
  // after them.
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
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so lost or
  // swapped bytes show up.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  std::string pending = large;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // 200000 bytes exceed a Linux pipe's default 64 KiB buffer, so the write blocks until ReadStream
  // drains it and needs a thread of its own. The limit equals the size, and closing the end inside
  // the thread marks where the stream stops.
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
  // An ordinary blocking open of a FIFO for reading waits for a writer, and there is none, so this
  // would hang if the reader opened it that way.
  EXPECT_TRUE(ReadInputFile(fifo, 100, "input").bytes.empty());

  std::string received;
  // The reader needs its own thread because opening a FIFO blocks until the other end is opened
  // too. It reads until the writer closes, and the join must precede the look at the received
  // text, which both threads share.
  std::thread reader([&] { received = ReadText(fifo); });
  // Refuse does not apply to a FIFO: the path exists, yet the bytes go into it.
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
  // Group read permission alone is enough to count as readable by others.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_TRUE(ReadInputFile(path, table_.size(), "table file").readableByOthers);
  // The limit is inclusive: 5000 bytes pass with a limit of 5000 above and are refused with 4999.
  EXPECT_THROW(ReadInputFile(path, table_.size() - 1, "table file"), FileError);
}

}  // namespace
}  // namespace sorvane::tablegen
