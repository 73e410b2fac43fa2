#include "cipher/BlockFunction.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "cipher/CounterMode.h"
#include "cipher/InterleavedBlocks.h"
#include "cipher/TableLayout.h"
#include "tablegen/HexParsing.h"
#include "tablegen/IdentityTable.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane {
namespace {

using tablegen::Block;
using tablegen::Key;

const Key kStandardKey = tablegen::ParseBlockHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const Block kStandardPlain = tablegen::ParseBlockHex("101112131415161718191a1b1c1d1e1f");
const Block kStandardCipher = tablegen::ParseBlockHex("9fc84e3528c6c6185532c7a704648bfd");

Block Encipher(const ByteVector& table, const Block& in) {
  Block out{};
  EncryptBlock(table.data() + ChainAreaOffset, table.data() + WordMapAreaOffset, table.data() + MiddleRoundKeysOffset,
               in.data(), out.data());
  return out;
}

class IdentityTableBlock : public ::testing::Test {
 protected:
  IdentityTableBlock() : table(tablegen::MakeIdentityTable(kStandardKey, Block{})) {}
  ByteVector table;
};

TEST_F(IdentityTableBlock, ReproducesTheStandardVector) {
  EXPECT_EQ(Encipher(table, kStandardPlain), kStandardCipher);
}

TEST_F(IdentityTableBlock, MatchesReferenceLeaOnRandomBlocksAndInPlace) {
  const tablegen::RoundKeys roundKeys = tablegen::LeaKeySchedule(kStandardKey);
  std::mt19937 rng(7);
  for (int n = 0; n < 50; ++n) {
    Block block;
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    const Block expected = tablegen::LeaEncryptBlock(roundKeys, block);
    EXPECT_EQ(Encipher(table, block), expected);
    // Input and output are the same buffer here, so the function must have read what it needs of
    // the input before writing over it; `expected` was computed beforehand.
    EncryptBlock(table.data() + ChainAreaOffset, table.data() + WordMapAreaOffset,
                 table.data() + MiddleRoundKeysOffset, block.data(), block.data());
    EXPECT_EQ(block, expected);
  }
}

TEST_F(IdentityTableBlock, MiddleRoundKeysDriveRoundsFiveToNineteen) {
  // Record 0 serves round 5 and record 14 round 19: changing either changes the block.
  for (std::size_t record : {0u, 7u, 14u}) {
    ByteVector changed = table;
    // Record r serves round r + 5, so these are rounds 5, 12 and 19. Each pass alters one bit of a
    // fresh copy, so that record alone must account for the changed block.
    changed[MiddleRoundKeysOffset + RoundKeyRecordSize * record + 1] ^= 0x40;
    EXPECT_NE(Encipher(changed, kStandardPlain), kStandardCipher) << record;
  }
}

TEST_F(IdentityTableBlock, BytesNoStepReadsChangeNothing) {
  ByteVector changed = table;
  std::mt19937 rng(11);
  auto noise = [&] { return static_cast<std::uint8_t>(rng()); };
  for (std::size_t w = 0; w < 3; ++w) {  // the sum tables of slot 5
    for (std::size_t i = 0; i < ChainTableSize; ++i) changed[ChainAreaOffset + SumTableInArea(5, w) + i] = noise();
  }
  for (std::size_t t = 0; t < 60; ++t) {  // second bytes of step table 0
    for (std::size_t j = 0; j < 256; ++j) changed[ChainAreaOffset + ChainTableSize * t + 2 * j + 1] = noise();
  }
  for (std::size_t i = 0; i < UnusedSize; ++i) changed[UnusedOffset + i] = noise();
  EXPECT_EQ(Encipher(changed, kStandardPlain), kStandardCipher);
}

TEST(DecodingRound, WholeEntryIndexesPastTheSharedMapIntoTheRoundKeys) {
  std::vector<std::uint8_t> workingCopy(WorkingCopySize, 0);
  std::uint8_t* wordMaps = workingCopy.data() + WordMapAreaOffset;
  // The zero state picks entry 0 of each map. Its value lies past the 16 entries of the shared
  // map; an index cut to four bits would find a zero byte there instead.
  for (unsigned i = 0; i < 8; ++i) wordMaps[NibbleMapSize * i + 0] = static_cast<std::uint8_t>(16 + i);
  wordMaps[NibbleMapSize * 7 + 0] = 0xFF;  // the farthest reach: offset 248319
  for (unsigned i = 0; i < 7; ++i) workingCopy[DecodeSharedMapOffset + 16 + i] = static_cast<std::uint8_t>(0xA0 | (i + 1));
  workingCopy[DecodeSharedMapOffset + 255] = 0x0C;
  BlockState state{{0, 0, 0, 0}};
  DecodingRound(workingCopy.data() + ChainAreaOffset, wordMaps, state);
  // Map i gives the hex digit i from the right, as the low half of the byte found: map 0 holds 16,
  // finds 0xA1 and gives 1; map 7 holds 255, finds 0x0C and gives C. The upper half, 0xA, must not
  // show.
  EXPECT_EQ(state.s[3], 0xC7654321u);
}

TEST(BlockFunction, MalformedTablesStayInsideTheWorkingCopy) {
  // Random bytes everywhere: carries of every value, map entries of 16 and
  // more. The working copy is allocated to its exact size, so a sanitizer
  // build catches any read past it.
  std::mt19937 rng(3);
  for (int n = 0; n < 4; ++n) {
    auto workingCopy = std::make_unique<std::uint8_t[]>(WorkingCopySize);
    for (std::size_t i = 0; i < WorkingCopySize; ++i) workingCopy[i] = static_cast<std::uint8_t>(rng());
    // 100 bytes are six blocks of 16 and a rest of 4, so a partial last block is covered too.
    std::vector<std::uint8_t> data(100, 0x5A);
    std::vector<std::uint8_t> out(100);
    EncryptBlocks(workingCopy.get(), data.data(), data.size(), out.data());
    std::vector<std::uint8_t> again(100);
    EncryptBlocks(workingCopy.get(), data.data(), data.size(), again.data());
    EXPECT_EQ(out, again);
  }
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// Tables of three kinds: well-formed identity tables, fully random bytes, and
// identity tables whose carries are 2 or 3 and whose whole-byte map entries
// are 16 or more.
ByteVector PathTestTable(int kind, std::mt19937& rng) {
  tablegen::Key key;
  tablegen::Block counter;
  for (auto& b : key) b = static_cast<std::uint8_t>(rng());
  for (auto& b : counter) b = static_cast<std::uint8_t>(rng());
  ByteVector table = tablegen::MakeIdentityTable(key, counter);
  table.resize(WorkingCopySize);
  if (kind == 1) {
    for (auto& b : table) b = static_cast<std::uint8_t>(rng());
  } else if (kind == 2) {
    for (int n = 0; n < 4000; ++n) {
      const std::size_t at = ChainAreaOffset + rng() % (2 * ChainRegionSize);
      table[at] = static_cast<std::uint8_t>((table[at] & 0x0F) | (2 + rng() % 2) << 4);
    }
    for (std::size_t i = 0; i < 64; ++i) {
      table[KeystreamDecodeMapsOffset + rng() % BlockMapsSize] = static_cast<std::uint8_t>(16 + rng() % 240);
      table[DecodeWordMapsOffset + rng() % WordMapsSize] = static_cast<std::uint8_t>(16 + rng() % 240);
    }
  }
  return table;
}

TEST(CounterModePaths, InterleavedPathEqualsPlainPathOnEveryKindOfTable) {
  std::mt19937 rng(17);
  for (int kind = 0; kind < 3; ++kind) {
    const ByteVector table = PathTestTable(kind, rng);
    auto workingCopy = std::make_unique<std::uint8_t[]>(WorkingCopySize);  // exact size for the sanitizers
    std::copy(table.begin(), table.end(), workingCopy.get());
    EncodeCounter(workingCopy.get() + InitialCounterOffset, workingCopy.get() + CounterEncodeMapsOffset);
    for (std::size_t length : {1u, 127u, 128u, 129u, 255u, 256u, 273u, 1000u}) {
      std::vector<std::uint8_t> data(length);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
      std::vector<std::uint8_t> fast(length);
      std::vector<std::uint8_t> plain(length);
      EncryptBlocks(workingCopy.get(), data.data(), length, fast.data());
      EncryptBlocksPlain(workingCopy.get(), data.data(), length, plain.data());
      EXPECT_EQ(fast, plain) << "kind " << kind << " length " << length;
    }
  }
}

}  // namespace
}  // namespace sorvane
