// The maker's self-check refuses every change of a single byte that the cipher
// reads: a table is handed out only if it computes what its encodings say.
// Verification, which knows only the key, refuses every such change that
// makes the table compute something else.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cipher/TableLayout.h"
#include "tablegen/RandomSource.h"
#include "tablegen/TableBuilder.h"
#include "tablegen/TableEncodings.h"
#include "tablegen/TableSelfCheck.h"
#include "tablegen/TableVerification.h"
#include "tablegen/TablegenError.h"
#include "tests/tablegen/TestData.h"

namespace sorvane::tablegen {
namespace {

using testing::TestData;

// Which bits of a byte the cipher reads.
enum class Reads {
  LowNibble,       // a nibble map used for its low nibble only
  WholeIndex,      // a map entry used whole as the next index
  WholeByte,       // round keys, the counter
  NibbleAndCarry,  // a chain-table result that hands on a carry (steps 0 to 6)
  NibbleOnly,      // a chain-table result of step 7, whose carry is dropped
};

// A place in a made table that the cipher reads, and which bits of it.
struct ReadByte {
  std::size_t offset;
  Reads reads;
};

// Picks a read byte of one region at random.
struct Region {
  const char* name;
  ReadByte (*pick)(TestData& rng);
  int corruptions;
};

void PrintTo(const Region& r, std::ostream* os) { *os << r.name; }

ReadByte InMaps(TestData& rng, std::size_t offset, std::size_t size, Reads reads) {
  return {offset + rng.Between(0, size - 1), reads};
}

// A sum table that some round reads (not slot 5): step 0 is read with carry 0
// only, every later step with both carries.
ReadByte InSumTables(TestData& rng) {
  std::size_t slot = rng.Between(0, SlotCount - 2);
  if (slot >= 5) ++slot;
  const std::size_t word = rng.Between(0, WordsPerSlot - 1);
  const std::size_t step = rng.Between(0, ChainSteps - 1);
  const std::size_t entry = rng.Between(0, 255);
  const std::size_t carry = step == 0 ? 0 : rng.Between(0, 1);
  return {ChainAreaOffset + SumTableInArea(slot, word) + StepTableSize * step + 2 * entry + carry,
          step + 1 == ChainSteps ? Reads::NibbleOnly : Reads::NibbleAndCarry};
}

// A rotate table hands on no carry, so only its first bytes are read.
ReadByte InRotateTables(TestData& rng) {
  const std::size_t slot = rng.Between(0, SlotCount - 1);
  const std::size_t word = rng.Between(0, WordsPerSlot - 1);
  const std::size_t step = rng.Between(0, ChainSteps - 1);
  const std::size_t entry = rng.Between(0, 255);
  return {ChainAreaOffset + RotateTableInArea(slot, word) + StepTableSize * step + 2 * entry,
          step + 1 == ChainSteps ? Reads::NibbleOnly : Reads::NibbleAndCarry};
}

// A change of the byte that changes what the cipher reads from it. A whole
// index may move the read into a neighbouring map, whose entry can by chance
// give the same nibble: unless `anyIndex`, an index keeps to its own map.
std::uint8_t Corrupt(std::uint8_t byte, Reads reads, bool anyIndex, TestData& rng) {
  const auto lowChange = [&] { return static_cast<std::uint8_t>(rng.Between(1, 15)); };
  const auto anyHigh = [&] { return static_cast<std::uint8_t>(rng.Between(0, 15) << 4); };
  switch (reads) {
    case Reads::LowNibble:
    case Reads::NibbleOnly:
      return static_cast<std::uint8_t>(byte ^ lowChange() ^ anyHigh());
    case Reads::WholeIndex:
      if (!anyIndex) return static_cast<std::uint8_t>(byte ^ lowChange());
      return static_cast<std::uint8_t>(byte ^ rng.Between(1, 255));
    case Reads::WholeByte:
      return static_cast<std::uint8_t>(byte ^ rng.Between(1, 255));
    case Reads::NibbleAndCarry:
      // Either the nibble or the carry modulo 4, or both.
      if (rng.Between(0, 1) == 0) return static_cast<std::uint8_t>(byte ^ lowChange() ^ (rng.Between(0, 3) << 4));
      return static_cast<std::uint8_t>(byte ^ (rng.Between(1, 3) << 4) ^ rng.Between(0, 15));
  }
  return byte;
}

class TablegenSelfCheckTest : public ::testing::TestWithParam<Region> {
 protected:
  static void SetUpTestSuite() {
    TestData rng(1202);
    key_ = rng.RandomKey();
    counter_ = rng.RandomBlock();
    SeededRandomSource random(1202);
    encodings_ = new EncodingsPtr(RandomEncodings(random));
    table_ = new ByteVector(BuildTable(key_, counter_, **encodings_, &random));
  }
  static void TearDownTestSuite() {
    delete encodings_;
    delete table_;
  }

  static inline Key key_{};
  static inline Block counter_{};
  static inline EncodingsPtr* encodings_ = nullptr;
  static inline ByteVector* table_ = nullptr;
};

TEST_P(TablegenSelfCheckTest, RefusesEveryCorruptionOfAReadByte) {
  ASSERT_NO_THROW(CheckTable(*table_, key_, counter_, **encodings_));
  TestData rng(std::hash<std::string>()(GetParam().name));
  int passed = 0;
  for (int n = 0; n < GetParam().corruptions; ++n) {
    const ReadByte place = GetParam().pick(rng);
    ByteVector corrupted = *table_;
    corrupted[place.offset] = Corrupt(corrupted[place.offset], place.reads, true, rng);
    try {
      CheckTable(corrupted, key_, counter_, **encodings_);
      ++passed;
      ADD_FAILURE() << "a change of byte " << place.offset << " passed the check";
    } catch (const TableSelfCheckError&) {
    }
  }
  EXPECT_EQ(passed, 0) << "of " << GetParam().corruptions;
}

// Fewer cases: each verification runs thousands of blocks. The probe counters
// come from a seeded stream, so the run is the same every time.
TEST_P(TablegenSelfCheckTest, VerificationRefusesEveryChangeOfWhatATableComputes) {
  SeededRandomSource good(1);
  ASSERT_EQ(VerifyTable(*table_, key_, good), counter_);
  TestData rng(std::hash<std::string>()(GetParam().name) + 1);
  const int corruptions = std::max(GetParam().corruptions / 5, 8);
  int passed = 0;
  for (int n = 0; n < corruptions; ++n) {
    const ReadByte place = GetParam().pick(rng);
    ByteVector corrupted = *table_;
    corrupted[place.offset] = Corrupt(corrupted[place.offset], place.reads, false, rng);
    SeededRandomSource probes(static_cast<std::uint64_t>(n));
    // A changed initial counter is caught by the counter the verification gives.
    try {
      if (VerifyTable(corrupted, key_, probes) == counter_) {
        ++passed;
        ADD_FAILURE() << "a change of byte " << place.offset << " passed verification";
      }
    } catch (const TableVerificationError&) {
    }
  }
  EXPECT_EQ(passed, 0) << "of " << corruptions;
}

INSTANTIATE_TEST_SUITE_P(
    Regions, TablegenSelfCheckTest,
    ::testing::Values(
        Region{"CounterEncodeMaps",
               [](TestData& r) { return InMaps(r, CounterEncodeMapsOffset, BlockMapsSize, Reads::LowNibble); }, 40},
        Region{"CounterDecodeMaps",
               [](TestData& r) { return InMaps(r, CounterDecodeMapsOffset, BlockMapsSize, Reads::LowNibble); }, 40},
        Region{"KeystreamDecodeMaps",
               [](TestData& r) { return InMaps(r, KeystreamDecodeMapsOffset, BlockMapsSize, Reads::WholeIndex); }, 40},
        Region{"OutputEncodeMaps",
               [](TestData& r) { return InMaps(r, OutputEncodeMapsOffset, BlockMapsSize, Reads::LowNibble); }, 40},
        Region{"SumTables", InSumTables, 300},
        Region{"RotateTables", InRotateTables, 300},
        Region{"DecodeWordMaps",
               [](TestData& r) { return InMaps(r, DecodeWordMapsOffset, WordMapsSize, Reads::WholeIndex); }, 40},
        Region{"EncodeWordMaps",
               [](TestData& r) { return InMaps(r, EncodeWordMapsOffset, WordMapsSize, Reads::LowNibble); }, 40},
        Region{"DecodeSharedMap",
               [](TestData& r) { return InMaps(r, DecodeSharedMapOffset, NibbleMapSize, Reads::LowNibble); }, 16},
        Region{"MiddleRoundKeys",
               [](TestData& r) {
                 return InMaps(r, MiddleRoundKeysOffset, MiddleRoundCount * RoundKeyRecordSize, Reads::WholeByte);
               },
               40},
        Region{"InitialCounter",
               [](TestData& r) { return InMaps(r, InitialCounterOffset, BlockSize, Reads::WholeByte); }, 16}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace sorvane::tablegen
