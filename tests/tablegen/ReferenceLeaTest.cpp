/*
 * Pins down the plain LEA code and counter mode that the table tests use as their yardstick. A
 * known vector fixes the block cipher and key schedule together; the counter mode tests then
 * compute their expected keystream with that same cipher, so they mean little if the vector test
 * fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

#include "tablegen/ReferenceLea.h"
#include "tests/tablegen/TestHex.h"

namespace sorvane::tablegen {
namespace {

using testing::FromHex;

const Key StandardKey = FromHex<16>("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const Block StandardPlaintext = FromHex<16>("101112131415161718191a1b1c1d1e1f");
const Block StandardCiphertext = FromHex<16>("9fc84e3528c6c6185532c7a704648bfd");

TEST(ReferenceLeaTest, StandardVector) {
  EXPECT_EQ(LeaEncryptBlock(LeaKeySchedule(StandardKey), StandardPlaintext), StandardCiphertext);
}

TEST(ReferenceLeaTest, KeyScheduleRepeatsWordOneAndStartsFromTheKey) {
  const RoundKeys rk = LeaKeySchedule(StandardKey);
  // For a 128-bit key, LEA builds a round key from four words as T0, T1, T2, T1, T3, T1, hence the
  // equal entries at 1, 3 and 5.
  for (const RoundKey& k : rk) {
    EXPECT_EQ(k[1], k[3]);
    EXPECT_EQ(k[1], k[5]);
  }
  // Round 0 of the schedule, worked by hand: T0 = ROL1(0x3c2d1e0f + 0xc3efe9db).
  EXPECT_EQ(rk[0][0], std::rotl(0x3c2d1e0fu + 0xc3efe9dbu, 1));
}

// Counter mode: one block is the block cipher of the counter XOR data; later
// blocks use the big-endian successor, and a partial last block is cut.
TEST(ReferenceLeaTest, CtrFirstBlockIsTheCipherOfTheCounter) {
  const ByteVector data(StandardPlaintext.begin(), StandardPlaintext.end());
  const Block zero{};
  const ByteVector zeros(16, 0);
  // Zero data leaves the bare keystream, here the cipher of the counter.
  EXPECT_EQ(ReferenceCtrEncrypt(StandardKey, StandardPlaintext, zeros),
            ByteVector(StandardCiphertext.begin(), StandardCiphertext.end()));
  const ByteVector once = ReferenceCtrEncrypt(StandardKey, zero, data);
  // Encrypting twice XORs the same keystream in twice, which restores the data.
  EXPECT_EQ(ReferenceCtrEncrypt(StandardKey, zero, once), data);
}

// The successor is written out by hand, so the carry into the second block is checked without
// relying on IncrementBigEndian.
struct CounterCase {
  const char* name;
  Block counter;
  Block successor;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.name; }

class ReferenceLeaCounterTest : public ::testing::TestWithParam<CounterCase> {};

TEST_P(ReferenceLeaCounterTest, SecondBlockUsesTheSuccessor) {
  const CounterCase& c = GetParam();
  const RoundKeys rk = LeaKeySchedule(StandardKey);
  // 33 zero bytes give two whole keystream blocks and the first byte of a third, which also covers
  // the cut-off tail.
  const ByteVector ks = ReferenceCtrEncrypt(StandardKey, c.counter, ByteVector(33, 0));
  ASSERT_EQ(ks.size(), 33u);
  const Block first = LeaEncryptBlock(rk, c.counter);
  const Block second = LeaEncryptBlock(rk, c.successor);
  // Only the third counter comes from IncrementBigEndian; in the wrapping case it is 1.
  Block third = c.successor;
  IncrementBigEndian(third);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), ks.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), ks.begin() + 16));
  EXPECT_EQ(ks[32], LeaEncryptBlock(rk, third)[0]);
}

INSTANTIATE_TEST_SUITE_P(Carries, ReferenceLeaCounterTest,
                         ::testing::Values(CounterCase{"Plain", FromHex<16>("000102030405060708090a0b0c0d0e0f"),
                                                       FromHex<16>("000102030405060708090a0b0c0d0e10")},
                                           CounterCase{"ThreeByteCarry",
                                                       FromHex<16>("00112233445566778899aabbccffffff"),
                                                       FromHex<16>("00112233445566778899aabbcd000000")},
                                           CounterCase{"Wraps", FromHex<16>("ffffffffffffffffffffffffffffffff"),
                                                       FromHex<16>("00000000000000000000000000000000")}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace sorvane::tablegen
