// The key holder's C++ interface end to end: tables made by it are accepted
// and used by the component's cipher, and what that cipher encrypts comes back
// through every form of decryption; foreign and broken tables, bad text and
// misuse are named failures.
#include "sorvane/keyholder/KeyHolder.h"

#include <gtest/gtest.h>

#include <cryptopp/lea.h>
#include <cryptopp/modes.h>

#include <random>
#include <string>
#include <vector>

#include "core/EncryptDataSource.h"
#include "support/RandomBytes.h"
#include "tablegen/ReferenceLea.h"
#include "support/Base64Text.h"

namespace sorvane::keyholder {
namespace {

using Bytes = ByteVector;

// Copies the secret into a plain byte vector, so that it can be compared with the expected data
// after the temporary returned by a decryption is gone.
Bytes AsBytes(const SecretBytes& secret) { return Bytes(secret.data(), secret.data() + secret.size()); }

// The key and its table are made once for the suite and only read by the tests. They are held by
// pointer so that they are made when the suite starts, not during static initialisation, and
// released when it ends.
class KeyHolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new Key(MakeKey());
    // The table is built from the key, so the key has to exist first.
    table_ = new SecretBytes(MakeTable(*key_, kCounter));
  }
  static void TearDownTestSuite() {
    delete table_;
    delete key_;
  }
  // What the component's cipher makes of `data` under the table.
  static Bytes ComponentCiphertext(const Bytes& data) {
    // A new data source gets the whole table on each call, and the tests rely on every ciphertext
    // starting at kCounter.
    return EncryptDataSource().Encrypt(ByteVector(table_->data(), table_->data() + table_->size()), data);
  }
  // Sixteen blocks remain before all 128 bits wrap: blocks 0 to 15 use last bytes f0 to ff, and
  // block 16 uses the all-zero counter. Any message over 256 bytes passes the wrap.
  static constexpr Counter kCounter{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0};
  static inline Key* key_ = nullptr;
  static inline SecretBytes* table_ = nullptr;
};

TEST_F(KeyHolderTest, KeysAreFreshAndTablesVerifyWithTheirCounter) {
  EXPECT_NE(MakeKey().bytes, MakeKey().bytes);
  EXPECT_EQ(table_->size(), 349229u);
  EXPECT_EQ(VerifyTable(*key_, table_->View()), kCounter);
}

TEST_F(KeyHolderTest, WhatTheComponentEncryptsComesBackThroughEveryForm) {
  // Every size ends in a partial block: 17 is one block and a byte, 1000 is 62 blocks and 8 bytes.
  // 1 and 17 stay below the counter's wrap, 1000 and 70001 go past it. Their Base64 texts end in
  // one or two padding characters.
  for (const std::size_t size : {std::size_t{1}, std::size_t{17}, std::size_t{1000}, std::size_t{70001}}) {
    const Bytes data = test::RandomBytes(size, static_cast<std::uint32_t>(size));
    const Bytes ciphertext = ComponentCiphertext(data);
    const std::string text = sorvane::test::Base64Text(ciphertext);
    EXPECT_EQ(AsBytes(Decrypt(*key_, kCounter, text)), data) << size;
    // The overloads that take a table are given no counter, so they have to recover it from the
    // table.
    EXPECT_EQ(AsBytes(Decrypt(*key_, table_->View(), text)), data) << size;
    EXPECT_EQ(AsBytes(DecryptBytes(*key_, kCounter, ciphertext)), data) << size;
    EXPECT_EQ(AsBytes(DecryptBytes(*key_, table_->View(), ciphertext)), data) << size;
    // Being its own inverse, the same call encrypts; an independent LEA agrees.
    CryptoPP::CTR_Mode<CryptoPP::LEA>::Encryption independent;
    independent.SetKeyWithIV(key_->bytes.data(), 16, kCounter.data(), 16);
    Bytes expected(size);
    independent.ProcessData(expected.data(), data.data(), size);
    // The input is the plaintext, not the ciphertext, so this compares encryption with Crypto++
    // and would catch an error that a round trip cancels out.
    EXPECT_EQ(AsBytes(DecryptBytes(*key_, kCounter, data)), expected) << size;
  }
}

TEST_F(KeyHolderTest, TheDecryptorInPiecesGivesTheWholeOnce) {
  const Bytes data = test::RandomBytes(300000, 9);
  const std::string text = sorvane::test::Base64Text(ComponentCiphertext(data));
  std::mt19937 rng(4);
  Decryptor decryptor(*key_, table_->View());
  EXPECT_EQ(decryptor.StartingCounter(), kCounter);
  Bytes out;
  for (std::size_t at = 0; at < text.size();) {
    // The remainder can be 0, so an empty piece must be accepted and change nothing; the loop then
    // draws another length.
    const std::size_t piece = std::min<std::size_t>(text.size() - at, rng() % 5000);
    Bytes buffer(Decryptor::MaxOutput(piece));
    const std::size_t written = decryptor.Update(std::string_view(text).substr(at, piece), buffer.data());
    // This has to stop the test, because the insert below would otherwise read past the end of the
    // buffer.
    ASSERT_LE(written, buffer.size());
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
    at += piece;
  }
  decryptor.Finish();
  EXPECT_TRUE(out == data);
}

TEST_F(KeyHolderTest, ForeignAndBrokenTablesAreNamedFailures) {
  // The table is sound but belongs to another key, which must be told apart from a broken table.
  const Key other = MakeKey();
  const std::string text = sorvane::test::Base64Text(ComponentCiphertext(Bytes(64, 7)));
  EXPECT_THROW(VerifyTable(other, table_->View()), WrongKeyError);
  EXPECT_THROW(Decrypt(other, table_->View(), text), WrongKeyError);
  EXPECT_THROW(Decryptor(other, table_->View()), WrongKeyError);
  EXPECT_THROW(DecryptBytes(other, table_->View(), Bytes(16)), WrongKeyError);
  // The three broken tables are a true table cut short, one of the right size with a constant
  // filling, and an empty one. The second shows that the right length alone is not enough.
  const Bytes shortTable(table_->data(), table_->data() + 248619);
  const Bytes unsigned_(table_->size(), 0x5A);
  for (const Bytes& broken : {shortTable, unsigned_, Bytes{}}) {
    EXPECT_THROW(VerifyTable(*key_, broken), NotATableError) << broken.size();
    EXPECT_THROW(Decrypt(*key_, broken, text), NotATableError) << broken.size();
  }
  // That this call throws is checked above; here the message is read through the base class, as a
  // caller catching every key holder error would see it.
  try {
    VerifyTable(other, table_->View());
  } catch (const KeyHolderError& e) {
    EXPECT_NE(std::string(e.what()).find("does not compute LEA-128-CTR under this key"), std::string::npos) << e.what();
  }
}

TEST_F(KeyHolderTest, BadTextIsABase64ErrorAndEndsTheDecryptor) {
  try {
    Decrypt(*key_, kCounter, "Zm9vY");
    ADD_FAILURE() << "a text of five characters passed";
  } catch (const Base64Error& e) {
    // The first four characters form a whole group and the fifth is left over. The fault lies in
    // the length of the text and not in one character, so there is no offset.
    EXPECT_FALSE(e.Offset().has_value());
    EXPECT_STREQ(e.Reason(), "a length that is not a multiple of four characters");
  }
  Decryptor decryptor(*key_, kCounter);
  std::uint8_t out[16];
  EXPECT_THROW(decryptor.Update("Zm9v*", out), Base64Error);
  // The text is sound this time, yet it is refused: after one fault the decryptor accepts neither
  // more text nor a finish.
  EXPECT_THROW(decryptor.Update("Zm9v", out), KeyHolderError);
  EXPECT_THROW(decryptor.Finish(), KeyHolderError);
}

TEST(SecretBytesTest, ShrinkingAndMovingWipeWhatIsLetGo) {
  SecretBytes bytes(64);
  // A filling other than zero makes wiped bytes distinguishable from kept ones.
  std::fill(bytes.data(), bytes.data() + 64, std::uint8_t{0xAB});
  bytes.Shrink(10);
  EXPECT_EQ(bytes.size(), 10u);
  // The bytes let go are still the allocation's: wiped, not merely forgotten.
  for (std::size_t k = 10; k < 64; ++k) ASSERT_EQ(bytes.data()[k], 0) << k;
  SecretBytes other = std::move(bytes);
  // The source is read after the move on purpose: it must be left empty with a null pointer, so
  // that only one object owns the allocation.
  EXPECT_EQ(bytes.size(), 0u);
  EXPECT_EQ(bytes.data(), nullptr);
  EXPECT_EQ(other.size(), 10u);
  // Byte 9 is the last one kept, so this shows that the wipe began at 10 and not one byte early.
  EXPECT_EQ(other.data()[9], 0xAB);
}

}  // namespace
}  // namespace sorvane::keyholder
