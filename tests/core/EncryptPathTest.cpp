// The core encrypts long messages on whichever path the processor and the
// SORVANE_CIPHER_PATH switch choose (ctest runs this suite on every path), byte
// for byte as the plain path does: maker tables, intact and corrupted, with
// the signature placed afterwards so that the table store accepts them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "cipher/CipherPath.h"
#include "cipher/CounterMode.h"
#include "cipher/RearrangedTable.h"
#include "cipher/TableLayout.h"
#include "cipher/VectorBlocks.h"
#include "core/EncryptDataSource.h"
#include "core/UseCaseFactory.h"
#include "tablegen/HexParsing.h"
#include "tablegen/SignaturePlacement.h"
#include "tablegen/TableMaker.h"

namespace sorvane {
namespace {

// Gives the expected bytes by doing the preparation by hand: it copies the first WorkingCopySize
// bytes, encodes the initial counter in place through the copy's own maps, and only then runs the
// plain path on it. The caller's table stays unchanged, and it must hold at least WorkingCopySize
// bytes.
ByteVector PlainPath(const ByteVector& table, const ByteVector& data) {
  auto copy = std::make_unique<std::uint8_t[]>(WorkingCopySize);
  std::memcpy(copy.get(), table.data(), WorkingCopySize);
  EncodeCounter(copy.get() + InitialCounterOffset, copy.get() + CounterEncodeMapsOffset);
  ByteVector out(data.size());
  EncryptBlocksOn(CipherPath::Plain, copy.get(), data.data(), data.size(), out.data());
  return out;
}

// One way to damage a table in place. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct TableCase {
  const char* name;
  void (*corrupt)(ByteVector& table);
};

void Intact(ByteVector&) {}
void StopCarries(ByteVector& table) {
  std::mt19937 rng(21);
  for (int n = 0; n < 2000; ++n) {
    const std::size_t at = ChainAreaOffset + rng() % (2 * ChainRegionSize);
    // Keeps the low four bits and sets the high four to 2 or 3, so 0xA7 becomes 0x27 or 0x37. The
    // shift binds tighter than the OR.
    table[at] = static_cast<std::uint8_t>((table[at] & 0x0F) | (2 + rng() % 2) << 4);
  }
}
void WholeEntryMaps(ByteVector& table) {
  std::mt19937 rng(22);
  // Random bytes let entries use all eight bits.
  for (std::size_t i = 0; i < BlockMapsSize; ++i) table[KeystreamDecodeMapsOffset + i] = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 0; i < WordMapsSize; ++i) table[DecodeWordMapsOffset + i] = static_cast<std::uint8_t>(rng());
}
// After this, nothing makes the decode maps undo the encode maps, yet the paths must still agree.
void CounterMapsThatDoNotInvert(ByteVector& table) {
  std::mt19937 rng(23);
  for (std::size_t i = 0; i < BlockMapsSize; ++i) table[CounterDecodeMapsOffset + i] = static_cast<std::uint8_t>(rng());
}

class EncryptPath : public ::testing::TestWithParam<TableCase> {};

TEST_P(EncryptPath, UseCasesGiveThePlainPathsBytesOnLongMessages) {
  tablegen::Key key{};
  std::mt19937 rng(31);
  for (auto& b : key) b = static_cast<std::uint8_t>(rng());
  // The counter's low four bytes, 03fffe00, reach 04000000 after 0x200 blocks, so a message longer
  // than 8192 bytes carries through three bytes at once.
  ByteVector table = tablegen::MakeTable(key, tablegen::ParseBlockHex("0f0e0d0c0b0a09080706050403fffe00"),
                                         tablegen::TableOptions{tablegen::TableOptions::Encodings::Random, 31});
  GetParam().corrupt(table);
  tablegen::PlaceSignature(table);

  // A factory's store keeps its first accepted table, so each case needs a factory of its own.
  UseCaseFactory factory;
  factory.CreateLoadKeyUseCase()->Execute(table);
  const auto encrypt = factory.CreateEncryptUseCase();
  // Each break-even length is tried together with the length one below it. The added 17, 999 and
  // 333 are not multiples of 16, so they leave part of a block at the end.
  for (const std::size_t length : {VectorBreakEvenLength - 1, VectorBreakEvenLength, Avx512BreakEvenLength - 1,
                                   Avx512BreakEvenLength, 3 * VectorGroupSize + 17, 9 * VectorGroupSize + 999,
                                   CompactStepsMinLength + 333}) {
    ByteVector data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(encrypt->Execute(data), PlainPath(table, data)) << "length " << length;
  }
}

INSTANTIATE_TEST_SUITE_P(MakerTables, EncryptPath,
                         ::testing::Values(TableCase{"Intact", Intact}, TableCase{"StopCarries", StopCarries},
                                           TableCase{"WholeEntryMaps", WholeEntryMaps},
                                           TableCase{"CounterMapsThatDoNotInvert", CounterMapsThatDoNotInvert}),
                         [](const ::testing::TestParamInfo<TableCase>& param) { return param.param.name; });

}  // namespace
}  // namespace sorvane
