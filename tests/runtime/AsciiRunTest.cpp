// The ASCII-run paths against the portable one and against what the run must
// be: every length around the blocks, and a unit (byte) of every kind that
// ends a run at every offset of two blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AsciiRun.h"

namespace {

using ombrel::ascii_path;

struct Path {
  ascii_path path;
  const char* name;
};

void PrintTo(const Path& path, std::ostream* out) { *out << path.name; }

const Path paths[] = {{ascii_path::portable, "portable"}, {ascii_path::avx2, "avx2"}, {ascii_path::avx512, "avx512"}};

class AsciiRun : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!ombrel::ascii_path_available(GetParam().path)) GTEST_SKIP() << "this processor lacks the path";
  }
};

// Lengths around every block size of every path (8, 16, 32, 64 units).
const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129, 200, 1000};

// Units (bytes) that end a run: just above ASCII, the top bit alone, a lead,
// a surrogate of each half, and the largest.
const char16_t unit_stops[] = {0x80, 0xFF, 0x100, 0x7FF, 0x800, 0x8000, 0xD800, 0xDC00, 0xFFFF};
const unsigned char byte_stops[] = {0x80, 0xBF, 0xC2, 0xE2, 0xF0, 0xFF};

constexpr char16_t unit_guard = u'#';
constexpr char byte_guard = '#';

// `text` narrowed on the path: the run's length, and the output in full
// (one guard past the text's length shows any write beyond it).
std::pair<std::size_t, std::string> Narrow(ascii_path path, const std::u16string& text) {
  std::string output(text.size() + 1, byte_guard);
  const std::size_t run = ombrel::narrow_ascii(path, text.data(), text.size(), output.data());
  EXPECT_EQ(ombrel::narrow_ascii(path, text.data(), text.size(), nullptr), run) << "measured without an output";
  return {run, output};
}

std::pair<std::size_t, std::u16string> Widen(ascii_path path, const std::string& text) {
  std::u16string output(text.size() + 1, unit_guard);
  const std::size_t run = ombrel::widen_ascii(path, text.data(), text.size(), output.data());
  EXPECT_EQ(ombrel::widen_ascii(path, text.data(), text.size(), nullptr), run) << "measured without an output";
  return {run, output};
}

// Every ASCII value in turn.
std::u16string AsciiUnits(std::size_t length) {
  std::u16string text(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>((i * 37 + 11) % 0x80);
  return text;
}

std::string AsciiBytes(std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 37 + 11) % 0x80);
  return text;
}

TEST_P(AsciiRun, AllAsciiTextOfEveryLengthConvertsWhole) {
  for (const std::size_t length : lengths) {
    const std::u16string units = AsciiUnits(length);
    const std::string bytes = AsciiBytes(length);
    const auto [narrowed_run, narrowed] = Narrow(GetParam().path, units);
    EXPECT_EQ(narrowed_run, length);
    EXPECT_EQ(narrowed, bytes + byte_guard) << length << " units";
    const auto [widened_run, widened] = Widen(GetParam().path, bytes);
    EXPECT_EQ(widened_run, length);
    EXPECT_EQ(widened, units + unit_guard) << length << " bytes";
  }
}

TEST_P(AsciiRun, RunEndsAtTheFirstOtherUnitAtEveryOffsetAndNothingPastItIsWritten) {
  const std::size_t length = 2 * 64 + 3;
  for (const char16_t stop : unit_stops) {
    for (std::size_t at = 0; at < length; ++at) {
      std::u16string text = AsciiUnits(length);
      text[at] = stop;
      const auto [run, output] = Narrow(GetParam().path, text);
      EXPECT_EQ(run, at) << "unit " << int{stop} << " at " << at;
      std::string expected = AsciiBytes(at) + std::string(length + 1 - at, byte_guard);
      EXPECT_EQ(output, expected) << "unit " << int{stop} << " at " << at;
      EXPECT_EQ(Narrow(GetParam().path, text), Narrow(ascii_path::portable, text)) << "against the portable path";
    }
  }
}

TEST_P(AsciiRun, RunEndsAtTheFirstOtherByteAtEveryOffsetAndNothingPastItIsWritten) {
  const std::size_t length = 2 * 64 + 3;
  for (const unsigned char stop : byte_stops) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = AsciiBytes(length);
      text[at] = static_cast<char>(stop);
      const auto [run, output] = Widen(GetParam().path, text);
      EXPECT_EQ(run, at) << "byte " << int{stop} << " at " << at;
      std::u16string expected = AsciiUnits(at) + std::u16string(length + 1 - at, unit_guard);
      EXPECT_EQ(output, expected) << "byte " << int{stop} << " at " << at;
      EXPECT_EQ(Widen(GetParam().path, text), Widen(ascii_path::portable, text)) << "against the portable path";
    }
  }
}

TEST(AsciiRunChoice, TheChosenPathIsAvailableAndFollowsTheSwitch) {
  const ascii_path chosen = ombrel::chosen_ascii_path();
  EXPECT_TRUE(ombrel::ascii_path_available(chosen));
  const char* variable = std::getenv("OMBREL_VECTOR_PATH");
  const std::string forced = variable ? variable : "";
  if (forced == "portable") {
    EXPECT_EQ(chosen, ascii_path::portable);
  } else if (forced == "avx2") {
    EXPECT_NE(chosen, ascii_path::avx512);
  } else if (ombrel::ascii_path_available(ascii_path::avx512)) {
    EXPECT_EQ(chosen, ascii_path::avx512);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, AsciiRun, testing::ValuesIn(paths),
                         [](const testing::TestParamInfo<Path>& param) { return std::string(param.param.name); });

}  // namespace
