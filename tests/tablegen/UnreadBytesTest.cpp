// Bytes and nibbles that no cipher step reads carry nothing of the key or the
// encodings: over many made tables they look like fresh random bytes, and none
// of the relations an earlier maker left in them holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "cipher/LittleEndian.h"
#include "cipher/TableLayout.h"
#include "core/TableSignature.h"
#include "tablegen/TableMaker.h"
#include "tests/tablegen/TestData.h"

namespace sorvane::tablegen {
namespace {

using testing::TestData;

constexpr std::size_t TableCount = 12;
constexpr std::size_t PlainRound19Slot = 5;

struct MadeTable {
  Key key;
  ByteVector bytes;
};

// Counts of values, with a test that every value turns up about equally often.
template <std::size_t Values>
class Histogram {
 public:
  void Add(unsigned value) {
    ++counts_[value];
    ++total_;
  }
  // Every value within `tolerance` (a fraction) of its expected count.
  ::testing::AssertionResult LooksUniform(double tolerance) const {
    const double expected = static_cast<double>(total_) / Values;
    if (expected < 500) return ::testing::AssertionFailure() << "too few samples: " << total_;
    for (std::size_t v = 0; v < Values; ++v) {
      const double deviation = (static_cast<double>(counts_[v]) - expected) / expected;
      if (deviation > tolerance || deviation < -tolerance) {
        return ::testing::AssertionFailure() << "value " << v << " seen " << counts_[v] << " times, expected about "
                                             << expected;
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  std::array<std::size_t, Values> counts_{};
  std::size_t total_ = 0;
};

class TablegenUnreadBytesRandomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables_ = new std::vector<MadeTable>;
    TestData rng(1201);
    for (std::size_t t = 0; t < TableCount; ++t) {
      const Key key = rng.RandomKey();
      const Block counter = rng.RandomBlock();
      // One table from the system's source, the rest seeded.
      TableOptions options;
      if (t != 0) options.seed = rng.Between(0, UINT64_MAX);
      tables_->push_back({key, MakeTable(key, counter, options)});
    }
  }
  static void TearDownTestSuite() { delete tables_; }

  static const std::uint8_t* Sum(const MadeTable& t, std::size_t slot, std::size_t word, std::size_t step) {
    return t.bytes.data() + ChainAreaOffset + SumTableInArea(slot, word) + StepTableSize * step;
  }
  static const std::uint8_t* Rotate(const MadeTable& t, std::size_t slot, std::size_t word, std::size_t step) {
    return t.bytes.data() + ChainAreaOffset + RotateTableInArea(slot, word) + StepTableSize * step;
  }
  static bool IsSignaturePosition(const MadeTable& t, std::size_t offset) {
    const SignaturePositions positions =
        ComputeSignaturePositions(static_cast<std::uint32_t>(t.bytes.size()), TableSignatureParameters);
    return std::find(positions.begin(), positions.end(), offset) != positions.end();
  }

  static inline std::vector<MadeTable>* tables_ = nullptr;
};

// The second bytes of step 0 (never read: step 0 starts with carry 0) no
// longer encode the successor of the first byte's nibble: no sum table maps its
// first-byte nibbles consistently onto its second-byte nibbles.
TEST_F(TablegenUnreadBytesRandomTest, StepZeroSecondBytesFollowNoFunctionOfTheFirst) {
  std::size_t consistent = 0;
  for (const MadeTable& t : *tables_) {
    for (std::size_t slot = 0; slot < SlotCount; ++slot) {
      if (slot == PlainRound19Slot) continue;
      for (std::size_t w = 0; w < WordsPerSlot; ++w) {
        const std::uint8_t* step = Sum(t, slot, w, 0);
        std::array<int, 16> successor;
        successor.fill(-1);
        bool function = true;
        for (std::size_t j = 0; j < 256 && function; ++j) {
          const std::size_t first = step[2 * j] & 0xFu;
          const int second = step[2 * j + 1] & 0xF;
          if (successor[first] == -1) successor[first] = second;
          function = successor[first] == second;
        }
        consistent += function;
      }
    }
  }
  EXPECT_EQ(consistent, 0u);
}

// Step 7's carry is dropped: its high nibbles take every value, not only the
// true carry (0 or 1 modulo 4).
TEST_F(TablegenUnreadBytesRandomTest, StepSevenHighNibblesAreUniform) {
  Histogram<16> sums;
  Histogram<16> rotates;
  for (const MadeTable& t : *tables_) {
    for (std::size_t slot = 0; slot < SlotCount; ++slot) {
      for (std::size_t w = 0; w < WordsPerSlot; ++w) {
        for (std::size_t b = 0; b < StepTableSize; ++b) {
          if (slot != PlainRound19Slot) sums.Add(Sum(t, slot, w, 7)[b] >> 4);
          rotates.Add(Rotate(t, slot, w, 7)[b] >> 4);
        }
      }
    }
  }
  EXPECT_TRUE(sums.LooksUniform(0.15));
  EXPECT_TRUE(rotates.LooksUniform(0.15));
}

// Slot 5's sum tables, which round 19 never reads, no longer hold its plain
// sums: their low nibbles agree with them no more often than chance.
TEST_F(TablegenUnreadBytesRandomTest, SlotFiveSumTablesHoldNoRoundNineteenSums) {
  std::size_t agree = 0;
  std::size_t total = 0;
  Histogram<256> bytes;
  for (const MadeTable& t : *tables_) {
    const RoundKey rk = LeaKeySchedule(t.key)[19];
    for (std::size_t w = 0; w < WordsPerSlot; ++w) {
      for (std::size_t i = 0; i < ChainSteps; ++i) {
        const std::uint8_t* step = Sum(t, PlainRound19Slot, w, i);
        for (unsigned j = 0; j < 256; ++j) {
          for (unsigned c = 0; c < 2; ++c) {
            const unsigned plain = ((j >> 4) ^ Nibble(rk[2 * w], static_cast<unsigned>(i))) +
                                   ((j & 0xF) ^ Nibble(rk[2 * w + 1], static_cast<unsigned>(i))) + c;
            agree += (step[2 * j + c] & 0xF) == (plain & 0xF);
            ++total;
            bytes.Add(step[2 * j + c]);
          }
        }
      }
    }
  }
  EXPECT_LT(agree, total / 16 + total / 64);
  EXPECT_GT(agree, total / 16 - total / 64);
  EXPECT_TRUE(bytes.LooksUniform(0.25));
}

// A rotation hands on no carry, so no rotate table's second byte is ever
// selected: they no longer repeat the first bytes.
TEST_F(TablegenUnreadBytesRandomTest, UnselectableSecondBytesDoNotRepeatTheFirst) {
  std::size_t repeats = 0;
  std::size_t total = 0;
  for (const MadeTable& t : *tables_) {
    for (std::size_t slot = 0; slot < SlotCount; ++slot) {
      for (std::size_t w = 0; w < WordsPerSlot; ++w) {
        for (std::size_t i = 0; i < ChainSteps; ++i) {
          const std::uint8_t* step = Rotate(t, slot, w, i);
          for (std::size_t j = 0; j < 256; ++j) repeats += step[2 * j] == step[2 * j + 1];
          total += 256;
        }
      }
    }
  }
  EXPECT_LT(repeats, total / 64);
}

// The 164 unused bytes and the tail beyond the working copy are random bytes
// (not zeros), different in every table.
TEST_F(TablegenUnreadBytesRandomTest, UnusedBytesAndTailAreRandom) {
  Histogram<256> bytes;
  for (const MadeTable& t : *tables_) {
    for (std::size_t offset = UnusedOffset; offset < t.bytes.size(); ++offset) {
      if (!IsSignaturePosition(t, offset)) bytes.Add(t.bytes[offset]);
    }
  }
  EXPECT_TRUE(bytes.LooksUniform(0.15));
  const auto tail = [](const MadeTable& t) { return ByteVector(t.bytes.begin() + UnusedOffset, t.bytes.end()); };
  for (std::size_t t = 1; t < TableCount; ++t) EXPECT_TRUE(tail((*tables_)[t]) != tail((*tables_)[0])) << t;
}

// Carries that are read stay random among the high nibbles congruent to them
// modulo 4.
TEST_F(TablegenUnreadBytesRandomTest, ReadCarriesSpreadOverTheirCongruentNibbles) {
  Histogram<4> sums;
  Histogram<4> rotates;
  for (const MadeTable& t : *tables_) {
    for (std::size_t slot = 0; slot < SlotCount; ++slot) {
      for (std::size_t w = 0; w < WordsPerSlot; ++w) {
        for (std::size_t i = 0; i + 1 < ChainSteps; ++i) {
          for (std::size_t j = 0; j < 256; ++j) {
            if (slot != PlainRound19Slot) {
              sums.Add(Sum(t, slot, w, i)[2 * j] >> 6);
              if (i > 0) sums.Add(Sum(t, slot, w, i)[2 * j + 1] >> 6);
            }
            rotates.Add(Rotate(t, slot, w, i)[2 * j] >> 6);
          }
        }
      }
    }
  }
  EXPECT_TRUE(sums.LooksUniform(0.1));
  EXPECT_TRUE(rotates.LooksUniform(0.1));
}

}  // namespace
}  // namespace sorvane::tablegen
