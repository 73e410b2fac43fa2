/*
 * Checks where a table's sixteen signature bytes lie and when verification passes.
 * ComputeSignaturePositions derives the positions from the length and the parameters alone, and
 * VerifyTableSignature compares the bytes there with ExpectedSignature. Lengths at which positions
 * coincide can never pass, because the expected bytes all differ.
 */
#include "core/TableSignature.h"

#include <gtest/gtest.h>

#include <set>

#include "support/SignedTable.h"

namespace sorvane {
namespace {

TEST(TableSignature, PositionsFollowTheMixAndStayBelowLength) {
  const SignatureParameters p{3, 0x04030201u, 5};
  // h = basis, then (h ^ byte) * multiplier for bytes 1, 2, 3, 4.
  std::uint32_t h = 3;
  // h goes 3, 10, 40, 215, 1055. Position 0 is then 1055 * 5 % 1000 = 275, and position 1 is (3 ^
  // 1055) * 5 % 1000 = 260.
  for (std::uint32_t b : {1u, 2u, 3u, 4u}) h = (h ^ b) * 5;
  const SignaturePositions positions = ComputeSignaturePositions(1000, p);
  for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(positions[k], (((k * 3) ^ h) * 5) % 1000) << k;

  for (std::uint32_t length : {1u, 2u, 17u, 248620u, 0x7FFFFFFFu}) {
    for (std::uint32_t position : ComputeSignaturePositions(length, TableSignatureParameters)) {
      EXPECT_LT(position, length);
    }
  }
}

TEST(TableSignature, ComponentConstantsAreNotDegenerate) {
  EXPECT_NE(TableSignatureParameters.basis, 0u);
  // Multiplying by an odd number can be undone modulo 2^32; an even one would lose the top bit.
  EXPECT_EQ(TableSignatureParameters.multiplier % 2, 1u);
  const SignaturePositions positions = ComputeSignaturePositions(248620, TableSignatureParameters);
  EXPECT_EQ(std::set<std::uint32_t>(positions.begin(), positions.end()).size(), 16u);
  EXPECT_EQ(std::set<std::uint8_t>(ExpectedSignature.begin(), ExpectedSignature.end()).size(), 16u);
}

TEST(TableSignature, OneByteTableHasAllPositionsAtZeroAndCannotPass) {
  for (std::uint32_t position : ComputeSignaturePositions(1, TableSignatureParameters)) EXPECT_EQ(position, 0u);
  for (unsigned b = 0; b < 256; ++b) {
    const std::uint8_t table[1] = {static_cast<std::uint8_t>(b)};
    EXPECT_FALSE(VerifyTableSignature(table, 1));
  }
}

TEST(TableSignature, PassesWhateverElseTheTableHoldsAndFailsOnAnyChangedSignatureByte) {
  const std::uint32_t length = test::SignableLength(5000);
  for (const unsigned fill : {0x00u, 0x5Au, 0xFFu}) {
    ByteVector table = *test::MakeSignedTable(length, static_cast<std::uint8_t>(fill));
    EXPECT_TRUE(VerifyTableSignature(table.data(), length));
    for (std::uint32_t position : ComputeSignaturePositions(length, TableSignatureParameters)) {
      table[position] = static_cast<std::uint8_t>(table[position] ^ 0x01);
      EXPECT_FALSE(VerifyTableSignature(table.data(), length)) << position;
      // The second XOR restores the byte, so each turn tests a single changed one.
      table[position] = static_cast<std::uint8_t>(table[position] ^ 0x01);
    }
  }
}

TEST(TableSignature, CoincidingPositionsMakeEveryTableOfThatLengthFail) {
  // Stops at the first length for which no signed table can be made.
  std::uint32_t length = 2;
  while (test::MakeSignedTable(length, 0)) ++length;
  ByteVector table(length, 0);
  const SignaturePositions positions = ComputeSignaturePositions(length, TableSignatureParameters);
  // Where two positions coincide, the later write replaces the earlier byte, so the earlier
  // comparison must fail.
  for (std::size_t k = 0; k < 16; ++k) table[positions[k]] = ExpectedSignature[k];
  EXPECT_FALSE(VerifyTableSignature(table.data(), length));
}

}  // namespace
}  // namespace sorvane
