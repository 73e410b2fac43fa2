/*
 * Checks table-driven encryption against a reference that works straight from the key and counter.
 * The tests build tables with MakeIdentityTable, encrypt random data through EncryptDataSource,
 * and compare the result with ReferenceCtrEncrypt or with a second call's ciphertext. The last
 * test goes through the use cases of one factory, where the table must be loaded before anything
 * is encrypted. Every generator starts from a constant seed, so a failure repeats with the same
 * bytes.
 */
#include "core/EncryptDataSource.h"

#include <gtest/gtest.h>

#include <random>

#include "cipher/TableLayout.h"
#include "core/UseCaseFactory.h"
#include "tablegen/HexParsing.h"
#include "tablegen/IdentityTable.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane {
namespace {

using tablegen::Block;
using tablegen::Key;

// Fills a fixed-size array with one draw per byte, keeping the low 8 bits. Draws come from the
// caller's generator, so adding or moving a call changes all the data made after it.
template <typename A>
A RandomBytes(std::mt19937& rng) {
  A a{};
  for (auto& b : a) b = static_cast<std::uint8_t>(rng());
  return a;
}

ByteVector RandomData(std::mt19937& rng, std::size_t n) {
  ByteVector data(n);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

TEST(EncryptDataSource, EqualsReferenceCtrForEveryBlockBoundaryAndRandomLengths) {
  std::mt19937 rng(2026);
  // 15, 16 and 17 straddle one 16-byte block. 4099 is 256 blocks and 3 bytes, so its 257 counter
  // values carry out of the lowest byte whatever the random counter is.
  std::vector<std::size_t> lengths{1, 15, 16, 17, 32, 33, 4099};
  for (int n = 0; n < 6; ++n) lengths.push_back(1 + rng() % 3000);
  // One object serves all keys and lengths, so anything kept from an earlier call would show as a
  // mismatch.
  EncryptDataSource source;
  for (int keyIndex = 0; keyIndex < 3; ++keyIndex) {
    const Key key = RandomBytes<Key>(rng);
    const Block counter = RandomBytes<Block>(rng);
    const ByteVector table = tablegen::MakeIdentityTable(key, counter);
    for (std::size_t length : lengths) {
      const ByteVector data = RandomData(rng, length);
      const ByteVector ciphertext = source.Encrypt(table, data);
      ASSERT_EQ(ciphertext.size(), length);
      EXPECT_EQ(ciphertext, tablegen::ReferenceCtrEncrypt(key, counter, data)) << "length " << length;
    }
  }
}

TEST(EncryptDataSource, CounterCarriesAcrossBytesAndWrapsAtAllOnes) {
  std::mt19937 rng(5);
  const Key key = RandomBytes<Key>(rng);
  const ByteVector data = RandomData(rng, 48);
  // 48 bytes take three counter values. The first start ends in ccffffff, so its second block uses
  // cd000000; the second start goes from all ones to all zeros.
  for (const char* counterHex : {"00112233445566778899aabbccffffff", "ffffffffffffffffffffffffffffffff"}) {
    const Block counter = tablegen::ParseBlockHex(counterHex);
    const ByteVector ciphertext = EncryptDataSource().Encrypt(tablegen::MakeIdentityTable(key, counter), data);
    EXPECT_EQ(ciphertext, tablegen::ReferenceCtrEncrypt(key, counter, data)) << counterHex;
  }
  // The reference's own increment, which the line above relies on.
  Block c = tablegen::ParseBlockHex("00112233445566778899aabbccffffff");
  tablegen::IncrementBigEndian(c);
  EXPECT_EQ(c, tablegen::ParseBlockHex("00112233445566778899aabbcd000000"));
  c = tablegen::ParseBlockHex("ffffffffffffffffffffffffffffffff");
  tablegen::IncrementBigEndian(c);
  EXPECT_EQ(c, Block{});
}

TEST(EncryptDataSource, EveryCallStartsFromTheTableAloneAndReadsOnlyItsFirstBytes) {
  std::mt19937 rng(9);
  const Key key = RandomBytes<Key>(rng);
  const ByteVector table = tablegen::MakeIdentityTable(key, RandomBytes<Block>(rng));
  // If the table were no longer than WorkingCopySize, the shortened copy below would drop nothing
  // and the last check would prove nothing.
  ASSERT_GT(table.size(), WorkingCopySize);
  const ByteVector tableBefore = table;
  const ByteVector a = RandomData(rng, 40);
  const ByteVector b = RandomData(rng, 40);
  EncryptDataSource source;
  const ByteVector ca = source.Encrypt(table, a);
  EXPECT_EQ(source.Encrypt(table, a), ca);
  EXPECT_EQ(table, tableBefore);
  // One table, one keystream: the two ciphertexts XOR to the two messages' XOR.
  const ByteVector cb = source.Encrypt(table, b);
  // With keystream byte 0x10, messages 0x41 and 0x42 give 0x51 and 0x52, and both pairs XOR to
  // 0x03.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(ca[i] ^ cb[i], a[i] ^ b[i]);
  // Bytes past the first WorkingCopySize are ignored.
  const ByteVector head(table.begin(), table.begin() + WorkingCopySize);
  EXPECT_EQ(source.Encrypt(head, a), ca);
}

TEST(EncryptDataSource, UseCasesEncryptUnderTheLoadedTableCallAfterCall) {
  std::mt19937 rng(13);
  const Key key = RandomBytes<Key>(rng);
  const Block counter = RandomBytes<Block>(rng);
  UseCaseFactory factory;
  factory.CreateLoadKeyUseCase()->Execute(tablegen::MakeIdentityTable(key, counter));
  const auto encrypt = factory.CreateEncryptUseCase();
  const ByteVector data = RandomData(rng, 100);
  const ByteVector expected = tablegen::ReferenceCtrEncrypt(key, counter, data);
  EXPECT_EQ(encrypt->Execute(data), expected);
  EXPECT_EQ(encrypt->Execute(data), expected);  // the kept table still holds the plain counter
}

}  // namespace
}  // namespace sorvane
