#include <gtest/gtest.h>

#include <string>

#include "cipher/TableLayout.h"
#include "core/EncryptDataSource.h"
#include "core/TableSignature.h"
#include "tablegen/SignaturePlacement.h"
#include "tablegen/TableMaker.h"
#include "tests/tablegen/TestData.h"

namespace sorvane::tablegen {
namespace {

using testing::TestData;

ByteVector Encrypt(const ByteVector& table, const ByteVector& data) { return EncryptDataSource().Encrypt(table, data); }

struct ModeCase {
  const char* name;
  TableOptions options;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class TablegenSignatureTest : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    TestData rng(51);
    key_ = rng.RandomKey();
    counter_ = rng.RandomBlock();
    table_ = MakeTable(key_, counter_, GetParam().options);
    // Long enough to walk many counter values through every table.
    data_ = rng.RandomBytes(2048);
    ciphertext_ = Encrypt(table_, data_);
    ASSERT_EQ(ciphertext_, ReferenceCtrEncrypt(key_, counter_, data_));
  }

  std::uint32_t Length() const { return static_cast<std::uint32_t>(table_.size()); }

  Key key_{};
  Block counter_{};
  ByteVector table_;
  ByteVector data_;
  ByteVector ciphertext_;
};

TEST_P(TablegenSignatureTest, LengthIsAtLeastTheWorkingCopyAndEveryPositionUnread) {
  EXPECT_GE(table_.size(), WorkingCopySize);
  EXPECT_EQ(table_.size(), ChooseTableLength());
  for (std::uint32_t position : ComputeSignaturePositions(Length(), TableSignatureParameters)) {
    EXPECT_TRUE(IsUnreadByte(position)) << position;
  }
}

TEST_P(TablegenSignatureTest, ChangingASignatureByteChangesNoCiphertextButFailsTheCheck) {
  const SignaturePositions positions = ComputeSignaturePositions(Length(), TableSignatureParameters);
  for (std::size_t k = 0; k < SignatureLength; ++k) {
    ByteVector changed = table_;
    changed[positions[k]] ^= 0xA5;
    EXPECT_FALSE(VerifyTableSignature(changed.data(), Length())) << "signature byte " << k;
    EXPECT_EQ(Encrypt(changed, data_), ciphertext_) << "signature byte " << k;
  }
}

// Stronger than the sixteen positions: garbage in every byte that the maker
// counts as unread (the carries 2 and 3 included) changes no ciphertext.
TEST_P(TablegenSignatureTest, EveryByteCountedUnreadIsUnread) {
  TestData rng(52);
  ByteVector garbled = table_;
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < WorkingCopySize; ++offset) {
    if (!IsUnreadByte(offset)) continue;
    garbled[offset] = rng.Byte();
    ++count;
  }
  // Tail and unused bytes, slot 5's sum tables, step 0's second bytes of the
  // other 27 sum tables, and the second bytes of all 60 rotate tables' entries.
  EXPECT_EQ(count, UnusedSize + WordsPerSlot * ChainTableSize + 27 * StepTableSize / 2 + ChainRegionSize / 2);
  EXPECT_EQ(Encrypt(garbled, data_), ciphertext_);
}

INSTANTIATE_TEST_SUITE_P(Modes, TablegenSignatureTest,
                         ::testing::Values(ModeCase{"Random", TableOptions{TableOptions::Encodings::Random, 51}},
                                           ModeCase{"Identity", TableOptions{TableOptions::Encodings::Identity, {}}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Bytes that some cipher step reads, one of each kind, are never counted unread.
TEST(TablegenUnreadBytesTest, ReadBytesAreNotCountedUnread) {
  for (std::size_t offset :
       {CounterEncodeMapsOffset, KeystreamDecodeMapsOffset + 5, DecodeSharedMapOffset, MiddleRoundKeysOffset,
        InitialCounterOffset + 15, UnusedOffset - 1, ChainAreaOffset + SumTableInArea(4, 2) + StepTableSize + 1,
        ChainAreaOffset + RotateTableInArea(5, 0)}) {
    EXPECT_FALSE(IsUnreadByte(offset)) << offset;
  }
  EXPECT_TRUE(IsUnreadByte(UnusedOffset));
  EXPECT_TRUE(IsUnreadByte(WorkingCopySize));
}

}  // namespace
}  // namespace sorvane::tablegen
