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
  ASSERT_GE(table.size(), WorkingCopySize);
  EXPECT_TRUE(VerifyTableSignature(table.data(), static_cast<std::uint32_t>(table.size())));
  EXPECT_TRUE(std::equal(counter.begin(), counter.end(), table.begin() + InitialCounterOffset));
}

TEST(TablegenIdentityTableTest, EncryptEqualsReferenceCtr) {
  std::mt19937_64 rng(7);
  EncryptDataSource source;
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
