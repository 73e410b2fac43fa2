#include "cipher/ChainLookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "cipher/TableLayout.h"

namespace sorvane {
namespace {

// A chain-table area (60 tables) filled with `fill` for every entry byte.
class ChainArea {
 public:
  ChainArea() : bytes_(2 * ChainRegionSize, 0) {}
  std::uint8_t* SumTable(unsigned slot, unsigned word) { return bytes_.data() + SumTableInArea(slot, word); }
  std::uint8_t* RotateTable(unsigned slot, unsigned word) { return bytes_.data() + RotateTableInArea(slot, word); }
  const std::uint8_t* data() const { return bytes_.data(); }

  // Sets both bytes of every entry of every step of `table` to f(step, index).
  template <typename F>
  static void Fill(std::uint8_t* table, F f) {
    for (unsigned i = 0; i < 8; ++i) {
      for (unsigned j = 0; j < 256; ++j) {
        table[StepTableSize * i + 2 * j] = static_cast<std::uint8_t>(f(i, j, 0u));
        table[StepTableSize * i + 2 * j + 1] = static_cast<std::uint8_t>(f(i, j, 1u));
      }
    }
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(ChainWalk, CarryPicksFirstSecondOrNothingByItsValueModFour) {
  // Step 0 hands carry h (its entry's high nibble); steps 1..7 answer 0x0A for
  // carry 0 and 0x0B for carry 1, carrying 0 on.
  struct Case {
    unsigned carryNibble;
    std::uint32_t nibble1;
  } cases[] = {{0, 0xA}, {1, 0xB}, {2, 0}, {3, 0}, {4, 0xA}, {5, 0xB}, {6, 0}, {15, 0}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> table(ChainTableSize, 0);
    ChainArea::Fill(table.data(), [&](unsigned i, unsigned, unsigned second) {
      return i == 0 ? (c.carryNibble << 4 | 0x3) : (second ? 0x0B : 0x0A);
    });
    const std::uint8_t j[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint32_t z = ChainWalk(table.data(), j);
    EXPECT_EQ(z & 0xF, 0x3u);
    EXPECT_EQ((z >> 4) & 0xF, c.nibble1) << "carry nibble " << c.carryNibble;
  }
}

TEST(ChainWalk, StepZeroNeverReadsSecondBytesAndFinalCarryIsDropped) {
  std::vector<std::uint8_t> table(ChainTableSize, 0);
  ChainArea::Fill(table.data(), [](unsigned i, unsigned j, unsigned second) {
    if (i == 0) return second ? 0xFFu : (0x10u | (j & 0xF));  // carry 1 into step 1
    return (second ? 0x10u : 0x00u) | (j & 0xF) | (i == 7 ? 0xF0u : 0u);
  });
  const std::uint8_t j[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(ChainWalk(table.data(), j), 0x87654321u);
}

TEST(LookupSum, XIsTheHighHalfOfEveryIndexAndTablesAreFoundBySlotAndWord) {
  ChainArea area;
  for (unsigned slot = 0; slot < 10; ++slot) {
    for (unsigned word = 0; word < 3; ++word) {
      // Entry j of every step yields j's high half, with the table's own
      // number XORed into nibble 0 so a wrong table shows.
      ChainArea::Fill(area.SumTable(slot, word), [&](unsigned i, unsigned j, unsigned) {
        return ((j >> 4) ^ (i == 0 ? (3 * slot + word) & 0xF : 0u)) & 0xF;
      });
    }
  }
  const std::uint32_t x = 0x76543210u;
  const std::uint32_t y = 0xFEDCBA98u;
  for (unsigned slot = 0; slot < 10; ++slot) {
    for (unsigned word = 0; word < 3; ++word) {
      const std::uint32_t n = (3 * slot + word) & 0xF;
      EXPECT_EQ(LookupSum(area.data(), slot, word, x, y), x ^ n) << slot << "," << word;
      EXPECT_EQ(LookupSum(area.data(), slot, word, y, x), y ^ n);
    }
  }
}

TEST(LookupRotate, EachWordPairsNibblesAtItsWindowOffset) {
  ChainArea area;
  for (unsigned word = 0; word < 3; ++word) {
    // Output nibble i = low half of index (nibble i+d) + 8 * bit 0 of high half.
    ChainArea::Fill(area.RotateTable(2, word), [](unsigned, unsigned j, unsigned) { return (j & 0x7) | ((j >> 4) & 1) << 3; });
  }
  const std::uint32_t v = 0x76543210u;  // nibble k holds k
  for (unsigned word = 0; word < 3; ++word) {
    const unsigned d = RotateWindowOffset[word];
    std::uint32_t expected = 0;
    for (unsigned i = 0; i < 8; ++i) {
      const unsigned low = (i + d) % 8;
      const unsigned high = (i + d + 1) % 8;
      expected |= ((low & 7) | (high & 1) << 3) << (4 * i);
    }
    EXPECT_EQ(LookupRotate(area.data(), 2, word, v), expected) << word;
  }
  EXPECT_EQ(RotateWindowOffset[0], 5u);
  EXPECT_EQ(RotateWindowOffset[1], 1u);
  EXPECT_EQ(RotateWindowOffset[2], 0u);
}

TEST(LookupRotate, IdentityRotateTablesPerformLeaRotations) {
  ChainArea area;
  ChainArea::Fill(area.RotateTable(0, 0), [](unsigned, unsigned j, unsigned) { return (j >> 3) & 15; });
  ChainArea::Fill(area.RotateTable(0, 1), [](unsigned, unsigned j, unsigned) { return (j >> 1) & 15; });
  ChainArea::Fill(area.RotateTable(0, 2), [](unsigned, unsigned j, unsigned) { return (j >> 3) & 15; });
  for (std::uint32_t v : {0x00000001u, 0x80000000u, 0xDEADBEEFu, 0x12345678u}) {
    EXPECT_EQ(LookupRotate(area.data(), 0, 0, v), (v << 9 | v >> 23));
    EXPECT_EQ(LookupRotate(area.data(), 0, 1, v), (v >> 5 | v << 27));
    EXPECT_EQ(LookupRotate(area.data(), 0, 2, v), (v >> 3 | v << 29));
  }
}

}  // namespace
}  // namespace sorvane
