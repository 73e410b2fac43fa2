/*
 * Builds tables with identity encodings and compares them with results reached by other routes: a
 * known cipher vector, a rebuild of the table from the key schedule, and the reference counter
 * mode. With nothing encoded, the expected bytes follow from the key, the counter and the layout
 * constants alone. The signature bytes are the exception, since their places depend on the table's
 * length.
 */
#include <gtest/gtest.h>

#include <random>

#include "cipher/BlockFunction.h"
#include "cipher/TableLayout.h"
#include "core/EncryptDataSource.h"
#include "core/TableSignature.h"
#include "tablegen/IdentityTable.h"
#include "tests/tablegen/TestHex.h"

namespace sorvane::tablegen {
namespace {

using testing::FromHex;

const Key StandardKey = FromHex<16>("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

TEST(TablegenIdentityTableTest, EncryptBlockReproducesTheStandardVector) {
  const ByteVector table = MakeIdentityTable(StandardKey, Block{});
  const Block plaintext = FromHex<16>("101112131415161718191a1b1c1d1e1f");
  Block out{};
  EncryptBlock(table.data() + ChainAreaOffset, table.data() + WordMapAreaOffset, table.data() + MiddleRoundKeysOffset,
               plaintext.data(), out.data());
  EXPECT_EQ(out, FromHex<16>("9fc84e3528c6c6185532c7a704648bfd"));
}

TEST(TablegenIdentityTableTest, PassesTheSignatureCheckAndKeepsThePlainCounter) {
  const Block counter = FromHex<16>("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  const ByteVector table = MakeIdentityTable(StandardKey, counter);
  // Fatal, because the counter comparison below reads at a fixed offset and would run past the end
  // of a shorter table.
  ASSERT_GE(table.size(), WorkingCopySize);
  EXPECT_TRUE(VerifyTableSignature(table.data(), static_cast<std::uint32_t>(table.size())));
  EXPECT_TRUE(std::equal(counter.begin(), counter.end(), table.begin() + InitialCounterOffset));
}

// The identity table written out by its recipe, independently of the maker:
// every byte the maker wrote agrees, apart from the sixteen signature bytes.
TEST(TablegenIdentityTableTest, EveryRegionFollowsTheRecipe) {
  const Block counter = FromHex<16>("00112233445566778899aabbccddeeff");
  const ByteVector table = MakeIdentityTable(StandardKey, counter);
  const RoundKeys rk = LeaKeySchedule(StandardKey);
  ByteVector recipe(table.size(), 0);
  // A nibble map has 16 entries, so identity maps laid end to end repeat 0 to 15: offset 37 holds
  // 5.
  for (std::size_t p = 0; p < 4 * BlockMapsSize; ++p) recipe[p] = static_cast<std::uint8_t>(p % 16);
  // Slots 5 to 9 jump to rounds 19 to 23; the rounds between have no chain tables and appear
  // further down as plain key words.
  const std::size_t roundOfSlot[SlotCount] = {0, 1, 2, 3, 4, 19, 20, 21, 22, 23};
  for (std::size_t s = 0; s < SlotCount; ++s) {
    for (std::size_t w = 0; w < WordsPerSlot; ++w) {
      const std::uint32_t ka = rk[roundOfSlot[s]][2 * w];
      const std::uint32_t kb = rk[roundOfSlot[s]][2 * w + 1];
      for (std::size_t i = 0; i < ChainSteps; ++i) {
        for (std::size_t j = 0; j < 256; ++j) {
          const std::size_t a = j >> 4, b = j & 15;
          // With j = 0x3A and key nibbles 1 and 2 this is (3 ^ 1) + (10 ^ 2) = 10. The sum can
          // reach 30, so its carry stays in bit 4; the entry's second byte is the same sum with a
          // carry of 1 coming in.
          const auto sum = static_cast<std::uint8_t>((a ^ ((ka >> (4 * i)) & 15)) + (b ^ ((kb >> (4 * i)) & 15)));
          const std::size_t sumEntry = ChainAreaOffset + SumTableInArea(s, w) + StepTableSize * i + 2 * j;
          recipe[sumEntry] = sum;
          recipe[sumEntry + 1] = static_cast<std::uint8_t>(sum + 1);
          // LEA rotates its words 9 left, 5 right and 3 right, which leaves 3, 1 and 3 bits to the
          // right once whole nibbles are set aside. For j = 0x3A, word 1 gives 13 and the others
          // 7.
          const auto rotated = static_cast<std::uint8_t>((j >> (w == 1 ? 1 : 3)) & 15);
          const std::size_t rotateEntry = ChainAreaOffset + RotateTableInArea(s, w) + StepTableSize * i + 2 * j;
          recipe[rotateEntry] = rotated;
          recipe[rotateEntry + 1] = rotated;
        }
      }
    }
  }
  for (std::size_t n = 0; n < 2 * WordMapsSize + NibbleMapSize; ++n) {
    recipe[DecodeWordMapsOffset + n] = static_cast<std::uint8_t>(n % 16);
  }
  for (std::size_t q = 0; q < MiddleRoundCount; ++q) {
    for (std::size_t m = 0; m < RoundKeyWords; ++m) {
      for (std::size_t b = 0; b < 4; ++b) {
        // Key words are stored low byte first.
        recipe[MiddleRoundKeysOffset + RoundKeyRecordSize * q + 4 * m + b] =
            static_cast<std::uint8_t>(rk[q + 5][m] >> (8 * b));
      }
    }
  }
  std::copy(counter.begin(), counter.end(), recipe.begin() + InitialCounterOffset);
  const SignaturePositions positions =
      ComputeSignaturePositions(static_cast<std::uint32_t>(table.size()), TableSignatureParameters);
  // Written last, so that the signature replaces whatever the recipe put at those positions.
  for (std::size_t k = 0; k < SignatureLength; ++k) recipe[positions[k]] = ExpectedSignature[k];
  EXPECT_EQ(table, recipe);
}

TEST(TablegenIdentityTableTest, EncryptEqualsReferenceCtr) {
  std::mt19937_64 rng(7);
  EncryptDataSource source;
  // The lengths lie around the block edges; 4099 is 256 whole blocks and a tail of 3 bytes.
  for (std::size_t length : {1u, 15u, 16u, 17u, 32u, 33u, 4099u}) {
    Key key{};
    Block counter{};
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    for (auto& b : counter) b = static_cast<std::uint8_t>(rng());
    ByteVector data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const ByteVector table = MakeIdentityTable(key, counter);
    EXPECT_EQ(source.Encrypt(table, data), ReferenceCtrEncrypt(key, counter, data)) << "length " << length;
  }
}

}  // namespace
}  // namespace sorvane::tablegen
