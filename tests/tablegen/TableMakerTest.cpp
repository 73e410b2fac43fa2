/*
 * Tests the making of tables with random encodings from three angles. Ciphertexts made with the
 * tables must equal the reference counter mode; the table bytes must differ from the identity
 * table where encodings apply and match it where they do not; and the self-check must refuse a
 * table that no longer fits its key, counter or signature. Fixed seeds make the failures
 * repeatable, except in the one test that uses the system's randomness.
 */
#include <gtest/gtest.h>

#include <string>

#include "cipher/TableLayout.h"
#include "core/EncryptDataSource.h"
#include "core/TableSignature.h"
#include "tablegen/IdentityTable.h"
#include "tablegen/RandomSource.h"
#include "tablegen/SignaturePlacement.h"
#include "tablegen/TableBuilder.h"
#include "tablegen/TableEncodings.h"
#include "tablegen/TableMaker.h"
#include "tablegen/TableSelfCheck.h"
#include "tablegen/TablegenError.h"
#include "tests/tablegen/TestData.h"
#include "tests/tablegen/TestHex.h"

namespace sorvane::tablegen {
namespace {

using testing::FromHex;
using testing::TestData;

// A fixed seed makes the encodings repeatable; leaving the options out of MakeTable selects the
// system's randomness instead.
constexpr TableOptions Seeded(std::uint64_t seed) { return TableOptions{TableOptions::Encodings::Random, seed}; }

ByteVector Encrypt(const ByteVector& table, const ByteVector& data) { return EncryptDataSource().Encrypt(table, data); }

// Random-encoding tables against the reference, over many keys, counters,
// seeds and lengths. Each case makes a few tables from its own seed.
struct DifferentialCase {
  const char* name;
  std::uint64_t seed;
  // Zero: a random counter; else the counter is all FF bytes but its last, which
  // is this value, so the message runs across the wrap to zero.
  unsigned wrapLastByte;
};

void PrintTo(const DifferentialCase& c, std::ostream* os) { *os << c.name; }

class TablegenDifferentialTest : public ::testing::TestWithParam<DifferentialCase> {};

TEST_P(TablegenDifferentialTest, RandomEncodingsGiveReferenceCtr) {
  const DifferentialCase& c = GetParam();
  TestData rng(c.seed);
  // The second table continues the same random stream, so it has its own key, counter and encoding
  // seed.
  for (int table = 0; table < 2; ++table) {
    const Key key = rng.RandomKey();
    Block counter = rng.RandomBlock();
    if (c.wrapLastByte != 0) {
      counter.fill(0xFF);
      // With 0xFF the first block uses the last counter value and the second uses zero; with 0xFD
      // the blocks use FD, FE and FF as last byte before the fourth wraps to zero.
      counter[15] = static_cast<std::uint8_t>(c.wrapLastByte);
    }
    const ByteVector tableBytes = MakeTable(key, counter, Seeded(rng.Between(0, UINT64_MAX)));
    // Fixed lengths around the block edges, then one short and one long random length. A braced
    // list is evaluated left to right, so the two draws come in the same order on each run. The
    // long message, at least 1000 bytes, carries a wrapping case well past zero.
    for (std::size_t length : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{32},
                               std::size_t{33}, rng.Between(2, 200), rng.Between(1000, 5000)}) {
      const ByteVector data = rng.RandomBytes(length);
      // Fatal, so a broken table is reported once and not again for each remaining length.
      ASSERT_EQ(Encrypt(tableBytes, data), ReferenceCtrEncrypt(key, counter, data))
          << "table " << table << ", length " << length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, TablegenDifferentialTest,
                         ::testing::Values(DifferentialCase{"Seed1", 1, 0}, DifferentialCase{"Seed2", 2, 0},
                                           DifferentialCase{"Seed3", 3, 0}, DifferentialCase{"Seed4", 4, 0},
                                           DifferentialCase{"WrapsAfterOneBlock", 5, 0xFF},
                                           DifferentialCase{"WrapsAfterThreeBlocks", 6, 0xFD}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(TablegenMakeTableTest, CounterCarryingThroughThreeBytes) {
  const Key key = FromHex<16>("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  // The second block's counter ends in 8a000000, the carry having crossed three bytes; three
  // blocks cover the value before it and two after.
  const Block counter = FromHex<16>("0123456789abcdef0123456789ffffff");
  const ByteVector table = MakeTable(key, counter, Seeded(11));
  const ByteVector data = TestData(11).RandomBytes(3 * BlockSize);
  EXPECT_EQ(Encrypt(table, data), ReferenceCtrEncrypt(key, counter, data));
}

TEST(TablegenMakeTableTest, SameSeedGivesTheSameTableByteForByte) {
  TestData rng(21);
  const Key key = rng.RandomKey();
  const Block counter = rng.RandomBlock();
  EXPECT_EQ(MakeTable(key, counter, Seeded(99)), MakeTable(key, counter, Seeded(99)));
}

TEST(TablegenMakeTableTest, SystemRandomnessGivesFreshWorkingTables) {
  TestData rng(22);
  const Key key = rng.RandomKey();
  const Block counter = rng.RandomBlock();
  const ByteVector first = MakeTable(key, counter);
  const ByteVector second = MakeTable(key, counter);
  // Two independent draws could coincide in principle, but with this many encodings the chance is
  // negligible.
  EXPECT_NE(first, second);
  const ByteVector data = rng.RandomBytes(100);
  const ByteVector expected = ReferenceCtrEncrypt(key, counter, data);
  EXPECT_EQ(Encrypt(first, data), expected);
  EXPECT_EQ(Encrypt(second, data), expected);
}

// What random encodings change and what they leave plain, against the identity
// table of the same key and counter.
class TablegenEncodingsTest : public ::testing::Test {
 protected:
  // The tables are built once for the whole suite, because its tests only read them. All share one
  // key and counter, so differences between them come from the encodings.
  static void SetUpTestSuite() {
    TestData rng(31);
    key_ = rng.RandomKey();
    counter_ = rng.RandomBlock();
    identity_ = new ByteVector(MakeIdentityTable(key_, counter_));
    random_ = new ByteVector(MakeTable(key_, counter_, Seeded(1)));
    otherSeed_ = new ByteVector(MakeTable(key_, counter_, Seeded(2)));
  }
  static void TearDownTestSuite() {
    delete identity_;
    delete random_;
    delete otherSeed_;
  }

  // Both tables must reach at least offset + size; nothing here checks it.
  static bool RegionsEqual(const ByteVector& a, const ByteVector& b, std::size_t offset, std::size_t size) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(offset),
                      a.begin() + static_cast<std::ptrdiff_t>(offset + size),
                      b.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  static inline Key key_{};
  static inline Block counter_{};
  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite, so they are
  // null outside that span.
  static inline ByteVector* identity_ = nullptr;
  static inline ByteVector* random_ = nullptr;
  static inline ByteVector* otherSeed_ = nullptr;
};

TEST_F(TablegenEncodingsTest, EveryEncodedChainTableDiffersFromIdentityAndAcrossSeeds) {
  for (std::size_t slot = 0; slot < SlotCount; ++slot) {
    for (std::size_t word = 0; word < WordsPerSlot; ++word) {
      const std::size_t rotate = ChainAreaOffset + RotateTableInArea(slot, word);
      // One differing byte is enough to pass, so this shows that a table is encoded, not how
      // thoroughly.
      EXPECT_FALSE(RegionsEqual(*random_, *identity_, rotate, ChainTableSize)) << "rotate " << slot << "," << word;
      EXPECT_FALSE(RegionsEqual(*random_, *otherSeed_, rotate, ChainTableSize)) << "rotate " << slot << "," << word;
      // Comes after the rotate checks, because slot 5's rotate tables are still encoded and only
      // its sum tables are left out.
      if (slot == 5) continue;  // round 19 adds in the clear
      const std::size_t sum = ChainAreaOffset + SumTableInArea(slot, word);
      EXPECT_FALSE(RegionsEqual(*random_, *identity_, sum, ChainTableSize)) << "sum " << slot << "," << word;
      EXPECT_FALSE(RegionsEqual(*random_, *otherSeed_, sum, ChainTableSize)) << "sum " << slot << "," << word;
    }
  }
}

TEST_F(TablegenEncodingsTest, EveryMapRegionIsEncoded) {
  struct Region {
    const char* name;
    std::size_t offset;
    std::size_t size;
  };
  // The names only label failures; offset and size pick the bytes to compare. Unlike the chain
  // tables, these regions are compared with the identity table alone and not across seeds.
  for (const Region& r : {Region{"CounterEncodeMaps", CounterEncodeMapsOffset, BlockMapsSize},
                          Region{"CounterDecodeMaps", CounterDecodeMapsOffset, BlockMapsSize},
                          Region{"KeystreamDecodeMaps", KeystreamDecodeMapsOffset, BlockMapsSize},
                          Region{"OutputEncodeMaps", OutputEncodeMapsOffset, BlockMapsSize},
                          Region{"DecodeWordMaps", DecodeWordMapsOffset, WordMapsSize},
                          Region{"EncodeWordMaps", EncodeWordMapsOffset, WordMapsSize},
                          Region{"DecodeSharedMap", DecodeSharedMapOffset, NibbleMapSize}}) {
    EXPECT_FALSE(RegionsEqual(*random_, *identity_, r.offset, r.size)) << r.name;
  }
}

TEST_F(TablegenEncodingsTest, MiddleRoundKeysAndCounterArePlain) {
  const RoundKeys rk = LeaKeySchedule(key_);
  for (const ByteVector* table : {identity_, random_}) {
    for (std::size_t q = 0; q < MiddleRoundCount; ++q) {
      for (std::size_t m = 0; m < RoundKeyWords; ++m) {
        // Record q belongs to round q + 5, since the first five rounds have chain tables. Record
        // 2, word 3, for example, is rk[7][3].
        const std::uint8_t* p = table->data() + MiddleRoundKeysOffset + RoundKeyRecordSize * q + 4 * m;
        // Joined low byte first. Each byte is widened before its shift, because a byte of 0x80 or
        // more shifted left by 24 as a signed int would leave that type's positive range.
        const std::uint32_t word = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        EXPECT_EQ(word, rk[q + 5][m]) << "record " << q << " word " << m;
      }
    }
    EXPECT_TRUE(std::equal(counter_.begin(), counter_.end(), table->begin() + InitialCounterOffset));
  }
}

// The guard refuses tables that do not pass, whatever the cause.
struct Corruption {
  const char* name;
  // Changes either the table or the key or counter it is checked against, so a sound table
  // presented with the wrong inputs can be tested as well.
  void (*apply)(ByteVector& table, Key& key, Block& counter);
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class TablegenCheckTableTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(TablegenCheckTableTest, RefusesTheTable) {
  TestData rng(41);
  Key key = rng.RandomKey();
  Block counter = rng.RandomBlock();
  SeededRandomSource random(41);
  // Kept for the whole test, because CheckTable has to be given the encodings the table was built
  // with.
  const EncodingsPtr encodings = RandomEncodings(random);
  ByteVector table = BuildTable(key, counter, *encodings, &random);
  // The control: the untouched table passes, so the refusal below is due to the change alone.
  ASSERT_NO_THROW(CheckTable(table, key, counter, *encodings));
  GetParam().apply(table, key, counter);
  EXPECT_THROW(CheckTable(table, key, counter, *encodings), TableSelfCheckError);
}

// Each entry alters one thing. Byte 5 of the middle round keys is byte 1 of word 1 in the first
// record, so flipping 0x10 changes bit 12 of that word. Adding 1 modulo 16 to a counter map, with
// 15 becoming 0, leaves it a valid permutation, so only its meaning is wrong. The two "Other"
// entries leave the table whole and change what it is compared with.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, TablegenCheckTableTest,
    ::testing::Values(Corruption{"SignatureByte",
                                 [](ByteVector& bytes, Key&, Block&) {
                                   const auto positions = ComputeSignaturePositions(
                                       static_cast<std::uint32_t>(bytes.size()), TableSignatureParameters);
                                   // The cipher does not read the signature bytes, so ciphertexts
                                   // would still match; the refusal has to come from the signature
                                   // check.
                                   bytes[positions[7]] ^= 0x01;
                                 }},
                      Corruption{"MiddleRoundKey",
                                 [](ByteVector& bytes, Key&, Block&) { bytes[MiddleRoundKeysOffset + 5] ^= 0x10; }},
                      Corruption{"CounterEncoding",
                                 [](ByteVector& bytes, Key&, Block&) {
                                   // Another bijection for counter nibble position 0.
                                   for (std::size_t n = 0; n < 16; ++n)
                                     bytes[CounterEncodeMapsOffset + n] =
                                         static_cast<std::uint8_t>((bytes[CounterEncodeMapsOffset + n] + 1) & 0xF);
                                 }},
                      Corruption{"OtherKey", [](ByteVector&, Key& k, Block&) { k[0] ^= 1; }},
                      Corruption{"OtherCounter", [](ByteVector&, Key&, Block& c) { c[3] ^= 0x80; }},
                      Corruption{"ShorterThanTheCipherReads",
                                 [](ByteVector& bytes, Key&, Block&) {
                                   // Signed for its length, so that the component's own refusal is what the guard
                                   // meets.
                                   bytes.resize(WorkingCopySize - 1);
                                   // Must follow the resize, because the signature's positions
                                   // depend on the table's length.
                                   PlaceSignature(bytes);
                                 }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace sorvane::tablegen
