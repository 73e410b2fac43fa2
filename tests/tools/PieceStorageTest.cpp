// The storage behind the command's piecewise work: the runtime buffer that
// input is read into, and the private output that is written in pieces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fileio/PrivateFile.h"
#include "ombrel/runtime/ComPtr.h"
#include "tools/MappedBuffer.h"

namespace sorvane::tools {
namespace {

namespace fs = std::filesystem;

// Tests MappedBuffer and PrivateOutput in the test's own process, without starting the command.
// The buffer is grown, filled through Data() and reported with Filled() in rounds, then its
// storage is read back through the runtime's buffer calls. The output tests share a fixture with a
// fresh folder for each test; they write short pieces and look at the path from outside, before
// and after the output is committed or destroyed.
TEST(MappedBufferTest, GrowingKeepsEveryByteAndTheBufferShowsTheStorage) {
  const auto buffer = ombrel::make_self<MappedBuffer>();
  std::size_t filled = 0;
  // Doubling as a stream's reading does, past the sizes where a mapping may have to move.
  for (std::size_t capacity = 4096; capacity <= (std::size_t{8} << 20); capacity *= 2) {
    buffer->Grow(capacity);
    ASSERT_GE(buffer->Capacity(), capacity);
    // Samples bytes written in earlier rounds; the first round has none. The step is prime, so the
    // samples fall at changing offsets within a page. Byte 997, for example, must be 30914 mod 256
    // = 194.
    for (std::size_t at = 0; at < filled; at += 997) {
      ASSERT_EQ(buffer->Data()[at], static_cast<std::uint8_t>(at * 31 + 7)) << at << " after growing to " << capacity;
    }
    // Writes just the new part, so the first 4096 bytes must survive all eleven later growths.
    for (std::size_t at = filled; at < capacity; ++at) buffer->Data()[at] = static_cast<std::uint8_t>(at * 31 + 7);
    filled = capacity;
    buffer->Filled(filled);
  }

  std::uint8_t* bytes = nullptr;
  ASSERT_EQ(buffer->Buffer(&bytes), ombrel::hr::ok);
  EXPECT_EQ(bytes, buffer->Data());
  // Start values that the calls must change: a result left unset would fail the checks below.
  std::uint32_t capacity = 0, length = 1;
  ASSERT_EQ(buffer->get_Capacity(&capacity), ombrel::hr::ok);
  EXPECT_EQ(capacity, buffer->Capacity());
  ASSERT_EQ(buffer->get_Length(&length), ombrel::hr::ok);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer->put_Length(capacity), ombrel::hr::ok);
  // One past the storage is refused, and the length read next shows that the refusal kept the
  // earlier value.
  EXPECT_EQ(buffer->put_Length(capacity + 1), ombrel::hr::invalid_argument);
  ASSERT_EQ(buffer->get_Length(&length), ombrel::hr::ok);
  EXPECT_EQ(length, capacity);
}

class PrivateOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sorvane-pieces-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WritePieces(fileio::PrivateOutput& output, const std::string& text) {
    // A text of 26 characters goes out as five pieces of 5 and a last one of 1, since substr stops
    // at the text's end.
    for (std::size_t at = 0; at < text.size(); at += 5) {
      const std::string piece = text.substr(at, 5);
      output.Write(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    }
  }
  fs::path folder_;
};

TEST_F(PrivateOutputTest, PiecesAppearAsOnePrivateFileOnlyWhenCommitted) {
  const fs::path path = folder_ / "out.txt";
  for (const bool existing : {false, true}) {
    if (existing) std::ofstream(path) << "earlier";
    fileio::PrivateOutput output(path, fileio::Overwrite::Replace, "output file");
    WritePieces(output, "one text in several pieces");
    // Until then the path shows what was there before, or nothing.
    EXPECT_EQ(fs::exists(path), existing);
    if (existing) {
      EXPECT_EQ(Read(path), "earlier");
    }
    output.Commit();
    EXPECT_EQ(Read(path), "one text in several pieces");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777u, 0600u);
  }
}

TEST_F(PrivateOutputTest, OneLeftUncommittedLeavesNothingBehind) {
  const fs::path path = folder_ / "out.txt";
  for (const bool existing : {false, true}) {
    if (existing) std::ofstream(path) << "earlier";
    {
      // The inner block destroys the output without a Commit before the folder is counted.
      fileio::PrivateOutput output(path, fileio::Overwrite::Replace, "output file");
      WritePieces(output, "never complete");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), existing ? 1 : 0);
    if (existing) {
      EXPECT_EQ(Read(path), "earlier");
    }
  }
}

}  // namespace
}  // namespace sorvane::tools
