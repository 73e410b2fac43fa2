// Every path of counter mode against the plain path, on maker tables with
// random encodings and on the same tables with targeted corruption: carries of
// every value, whole-entry map indices of 16 and more, counter maps that do not
// invert each other. Lengths reach several groups of 64 blocks plus a tail,
// and the counters' increments carry across bytes.
#include "cipher/CipherPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cipher/Avx512Blocks.h"
#include "cipher/CounterMode.h"
#include "cipher/CounterSequence.h"
#include "cipher/RearrangedTable.h"
#include "cipher/TableLayout.h"
#include "cipher/VectorBlocks.h"
#include "tablegen/HexParsing.h"
#include "tablegen/TableMaker.h"
#include "support/RandomBytes.h"

namespace sorvane {
namespace {

using Bytes = ByteVector;

// The last one long enough for the vector path's compact steps and for three
// batches of the AVX-512 path, the last of them short; the one before it a
// whole batch whose last group is short.
constexpr std::size_t kLengths[] = {1,    16,   17, 1023, 1024, 1025, 2048 + 16 * 9 + 7, 4096 + 1024 * 2 + 5,
                                    WideBatchGroups * WideGroupSize - 16 * 3 - 1, CompactStepsMinLength + 16 * 5 + 3};
constexpr std::size_t kLongest = CompactStepsMinLength + 16 * 5 + 3;

// A maker table with random encodings, cut to the bytes the cipher reads.
Bytes MakerTable(std::uint64_t seed, const char* counterHex) {
  tablegen::Key key{};
  std::mt19937_64 rng(seed);
  for (auto& b : key) b = static_cast<std::uint8_t>(rng());
  ByteVector table = tablegen::MakeTable(key, tablegen::ParseBlockHex(counterHex),
                                         tablegen::TableOptions{tablegen::TableOptions::Encodings::Random, seed});
  return Bytes(table.begin(), table.begin() + WorkingCopySize);
}

const Bytes& BaseTable(int which) {
  // Counters whose increments carry through several bytes, and one that wraps.
  static const Bytes tables[2] = {MakerTable(41, "00112233445566778899aabbccfffff0"),
                                  MakerTable(42, "fffffffffffffffffffffffffffffff8")};
  return tables[which];
}

// The table in an allocation of exactly WorkingCopySize bytes (so that a
// sanitizer build sees any read past it), its counter encoded.
std::unique_ptr<std::uint8_t[]> WorkingCopyOf(const Bytes& table) {
  auto copy = std::make_unique<std::uint8_t[]>(WorkingCopySize);
  std::memcpy(copy.get(), table.data(), WorkingCopySize);
  EncodeCounter(copy.get() + InitialCounterOffset, copy.get() + CounterEncodeMapsOffset);
  return copy;
}

// The AVX-512 path's source built natively (where the processor has it) or
// against SIMDe (everywhere): one rearranged table for several messages.
struct WideBuild {
  const char* name;
  WideScratch* (*align)(std::uint8_t*) noexcept;
  void (*rearrange)(const std::uint8_t*, WideTable&);
  void (*encrypt)(WideScratch&, CounterSequence&, const std::uint8_t*, std::size_t, std::uint8_t*);
};
constexpr WideBuild kNativeWide{"native AVX-512", avx512::AlignedWideScratch, avx512::RearrangeTableWide,
                                avx512::EncryptWide};
constexpr WideBuild kSimdeWide{"AVX-512 on SIMDe", avx512_simde::AlignedWideScratch,
                               avx512_simde::RearrangeTableWide, avx512_simde::EncryptWide};

class WideRun {
 public:
  WideRun(const WideBuild& build, const std::uint8_t* workingCopy)
      : build_(build), workingCopy_(workingCopy), scratch_(WideScratchSize), wide_(*build.align(scratch_.data())) {
    build_.rearrange(workingCopy_, wide_.table);
  }
  WideTable& Table() { return wide_.table; }
  Bytes Encrypt(const Bytes& data, std::size_t length) {
    CounterSequence counters(workingCopy_);
    Bytes out(length);
    build_.encrypt(wide_, counters, data.data(), length, out.data());
    return out;
  }

 private:
  const WideBuild& build_;
  const std::uint8_t* workingCopy_;
  Bytes scratch_;
  WideScratch& wide_;
};

Bytes Encrypt(CipherPath path, const Bytes& table, const Bytes& data) {
  const auto copy = WorkingCopyOf(table);
  Bytes out(data.size());
  EncryptBlocksOn(path, copy.get(), data.data(), data.size(), out.data());
  return out;
}

std::vector<CipherPath> FastPaths() {
  std::vector<CipherPath> paths{CipherPath::Portable};
  if (VectorPathAvailable()) paths.push_back(CipherPath::Vector);
  return paths;
}

std::uint8_t* ChainStep(Bytes& table, std::size_t chainTable, std::size_t step) {
  return table.data() + ChainAreaOffset + ChainTableSize * chainTable + StepTableSize * step;
}
constexpr std::size_t SumTable(std::size_t slot, std::size_t word) { return 3 * slot + word; }
constexpr std::size_t RotateTable(std::size_t slot, std::size_t word) { return 30 + 3 * slot + word; }

struct Corruption {
  std::string name;
  std::function<void(Bytes&)> apply;
  bool changesOutput;  // whether the plain path's ciphertext must differ from the intact table's
};

// Sets the carry nibble of every third entry (both bytes) of chosen steps to
// `carry`: sum tables, whose carries are 0 and 1, and rotate tables, whose
// carries are 0, including slot 5's and step 7's dropped carry.
Corruption CarryNibble(unsigned carry) {
  return {"CarryNibble" + std::to_string(carry),
          [carry](Bytes& table) {
            const std::size_t targets[][2] = {{SumTable(0, 1), 1}, {SumTable(2, 1), 4}, {SumTable(4, 0), 3},
                                              {SumTable(6, 0), 2}, {SumTable(8, 2), 7},
                                              {RotateTable(3, 0), 2}, {RotateTable(5, 2), 5}, {RotateTable(9, 1), 6},
                                              {RotateTable(1, 2), 7}};
            for (const auto& target : targets) {
              std::uint8_t* step = ChainStep(table, target[0], target[1]);
              for (std::size_t j = carry % 3; j < 256; j += 3) {
                for (std::size_t b = 0; b < 2; ++b) {
                  step[2 * j + b] = static_cast<std::uint8_t>((step[2 * j + b] & 0x0F) | carry << 4);
                }
              }
            }
          },
          true};
}

void RandomBytesAt(Bytes& table, std::size_t offset, std::size_t size, std::uint32_t seed, std::uint8_t low = 0) {
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < size; ++i) {
    table[offset + i] = static_cast<std::uint8_t>(low + rng() % (256u - low));
  }
}

void SetHighNibbles(Bytes& table, std::size_t offset, std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < size; ++i) {
    table[offset + i] = static_cast<std::uint8_t>((table[offset + i] & 0x0F) | (1 + rng() % 15) << 4);
  }
}

std::vector<Corruption> Corruptions() {
  std::vector<Corruption> cases{{"Intact", [](Bytes&) {}, false}};
  for (unsigned carry = 0; carry < 16; ++carry) cases.push_back(CarryNibble(carry));
  cases.push_back({"StopCarriesEverywhere",
                   [](Bytes& table) {
                     std::mt19937 rng(5);
                     for (int n = 0; n < 3000; ++n) {
                       const std::size_t at = ChainAreaOffset + rng() % (2 * ChainRegionSize);
                       table[at] = static_cast<std::uint8_t>((table[at] & 0x0F) | (2 + rng() % 2 + 4 * (rng() % 4)) << 4);
                     }
                   },
                   true});
  cases.push_back({"KeystreamMapEntriesOf16AndMore",
                   [](Bytes& table) { RandomBytesAt(table, KeystreamDecodeMapsOffset, BlockMapsSize, 6, 16); }, true});
  cases.push_back({"DecodeWordMapEntriesOf16AndMore",
                   [](Bytes& table) { RandomBytesAt(table, DecodeWordMapsOffset, WordMapsSize, 7, 16); }, true});
  cases.push_back({"CounterDecodeMapsThatDoNotInvert",
                   [](Bytes& table) { RandomBytesAt(table, CounterDecodeMapsOffset, BlockMapsSize, 8); }, true});
  // Every increment then carries through all sixteen bytes.
  cases.push_back({"CounterDecodeMapsAllF",
                   [](Bytes& table) {
                     std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(CounterDecodeMapsOffset), BlockMapsSize,
                                 std::uint8_t{0x0F});
                   },
                   true});
  // Byte 15 decodes to F0 plus its low nibble and bytes 14 and 15 are
  // otherwise plain: the increment carries into byte 14 every 16 blocks,
  // four times in each group of 64.
  cases.push_back({"CounterCarriesEvery16Blocks",
                   [](Bytes& table) {
                     for (std::size_t map = 28; map < 32; ++map) {
                       for (std::uint8_t n = 0; n < 16; ++n) {
                         table[CounterEncodeMapsOffset + NibbleMapSize * map + n] = n;
                         table[CounterDecodeMapsOffset + NibbleMapSize * map + n] = map == 31 ? 0x0F : n;
                       }
                     }
                   },
                   true});
  cases.push_back({"KeystreamMapEntriesOf16To127",
                   [](Bytes& table) {
                     std::mt19937 rng(18);
                     for (std::size_t i = 0; i < BlockMapsSize; ++i) {
                       table[KeystreamDecodeMapsOffset + i] = static_cast<std::uint8_t>(16 + rng() % 112);
                     }
                   },
                   true});
  cases.push_back({"CounterEncodeMapsThatDoNotInvert",
                   [](Bytes& table) { RandomBytesAt(table, CounterEncodeMapsOffset, BlockMapsSize, 9); }, true});
  cases.push_back({"RandomSumTable",
                   [](Bytes& table) {
                     RandomBytesAt(table, ChainAreaOffset + ChainTableSize * SumTable(2, 0), ChainTableSize, 10);
                   },
                   true});
  cases.push_back({"RandomRotateTable",
                   [](Bytes& table) {
                     RandomBytesAt(table, ChainAreaOffset + ChainTableSize * RotateTable(7, 1), ChainTableSize, 11);
                   },
                   true});
  cases.push_back({"MiddleRoundKeys",
                   [](Bytes& table) { RandomBytesAt(table, MiddleRoundKeysOffset, 24 * 15, 12); }, true});
  // Lookups that use only an entry's low nibble ignore its high nibble.
  cases.push_back({"HighNibblesOfLowNibbleMaps",
                   [](Bytes& table) {
                     SetHighNibbles(table, CounterEncodeMapsOffset, BlockMapsSize, 13);
                     SetHighNibbles(table, EncodeWordMapsOffset, WordMapsSize, 14);
                     SetHighNibbles(table, DecodeSharedMapOffset, NibbleMapSize, 15);
                     SetHighNibbles(table, OutputEncodeMapsOffset, BlockMapsSize, 16);
                   },
                   false});
  cases.push_back({"EveryByteRandom", [](Bytes& table) { RandomBytesAt(table, 0, WorkingCopySize, 17); }, true});
  return cases;
}

class CipherPaths : public ::testing::TestWithParam<Corruption> {};

TEST_P(CipherPaths, EveryPathGivesThePlainPathsBytesAtEveryLength) {
  for (int which = 0; which < 2; ++which) {
    Bytes table = BaseTable(which);
    GetParam().apply(table);
    const Bytes data = test::RandomBytes(kLongest, 100 + static_cast<std::uint32_t>(which));
    const Bytes plain = Encrypt(CipherPath::Plain, table, data);
    if (GetParam().changesOutput) {
      EXPECT_NE(plain, Encrypt(CipherPath::Plain, BaseTable(which), data)) << "the corruption changes nothing, table " << which;
    } else {
      EXPECT_EQ(plain, Encrypt(CipherPath::Plain, BaseTable(which), data));
    }
    for (const CipherPath path : FastPaths()) {
      for (const std::size_t length : kLengths) {
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        const Bytes expected(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Encrypt(path, table, part), expected)
            << CipherPathName(path) << " path, table " << which << ", length " << length;
      }
    }
  }
}

// Both builds of the AVX-512 path's source, each over one rearranged table
// per corrupted table.
void ExpectWidePathMatchesPlain(const WideBuild& build, const Corruption& corruption) {
  for (int which = 0; which < 2; ++which) {
    Bytes table = BaseTable(which);
    corruption.apply(table);
    const Bytes data = test::RandomBytes(kLongest, 100 + static_cast<std::uint32_t>(which));
    const Bytes plain = Encrypt(CipherPath::Plain, table, data);
    const auto copy = WorkingCopyOf(table);
    WideRun run(build, copy.get());
    for (const std::size_t length : kLengths) {
      const Bytes expected(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(run.Encrypt(data, length), expected) << build.name << ", table " << which << ", length " << length;
    }
  }
}

TEST_P(CipherPaths, TheAvx512PathGivesThePlainPathsBytesAtEveryLength) {
  if (!Avx512PathAvailable()) {
    GTEST_SKIP() << "the processor or the operating system lacks AVX-512 F, BW or VBMI; the SIMDe build of the same "
                    "source is tested instead";
  }
  ExpectWidePathMatchesPlain(kNativeWide, GetParam());
  // And through the dispatch, with the scratch it obtains itself.
  const Bytes data = test::RandomBytes(3 * WideGroupSize + 5, 9);
  Bytes table = BaseTable(1);
  GetParam().apply(table);
  EXPECT_EQ(Encrypt(CipherPath::Avx512, table, data), Encrypt(CipherPath::Plain, table, data));
}

TEST_P(CipherPaths, TheAvx512SourceBuiltOnSimdeGivesThePlainPathsBytesAtEveryLength) {
  ExpectWidePathMatchesPlain(kSimdeWide, GetParam());
}

INSTANTIATE_TEST_SUITE_P(MakerTables, CipherPaths, ::testing::ValuesIn(Corruptions()),
                         [](const ::testing::TestParamInfo<Corruption>& param) { return param.param.name; });

// Each length takes the widest path that is available, not forced off, and
// at or past its break-even length; the portable path takes the rest.
TEST(CipherPathChoice, EachLengthTakesTheWidestPathAllowedFromItsBreakEvenOn) {
  const char* forced = std::getenv("SORVANE_CIPHER_PATH");
  const std::string wanted = forced != nullptr ? forced : "";
  EXPECT_EQ(PortablePathForced(), wanted == "portable");
  EXPECT_EQ(Avx2PathForced(), wanted == "avx2");
  const bool avx512 = Avx512PathAvailable() && wanted != "portable" && wanted != "avx2";
  const bool vector = VectorPathAvailable() && wanted != "portable";
  for (const std::size_t length : {std::size_t{1}, std::size_t{16}, Avx512BreakEvenLength - 1, Avx512BreakEvenLength,
                                   VectorBreakEvenLength - 1, VectorBreakEvenLength, std::size_t{1} << 30}) {
    const CipherPath expected = avx512 && length >= Avx512BreakEvenLength   ? CipherPath::Avx512
                                : vector && length >= VectorBreakEvenLength ? CipherPath::Vector
                                                                            : CipherPath::Portable;
    EXPECT_EQ(ChooseCipherPath(length), expected) << length;
  }
  EXPECT_EQ(CipherPathScratchSize(CipherPath::Portable), 0u);
  EXPECT_EQ(CipherPathScratchSize(CipherPath::Plain), 0u);
  EXPECT_GE(CipherPathScratchSize(CipherPath::Vector), sizeof(VectorScratch));
  EXPECT_GE(CipherPathScratchSize(CipherPath::Avx512), sizeof(WideScratch));
  EXPECT_STREQ(CipherPathName(CipherPath::Avx512), "avx512");
}

// Two independent readings of the processor and the system: CPUID with XCR0
// here, the compiler runtime's feature bits there.
TEST(CipherPathChoice, TheAvx512PathIsAvailableExactlyWhereTheRuntimeReportsItsInstructions) {
  const bool reported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vbmi");
  EXPECT_EQ(Avx512PathAvailable(), reported);
}

TEST(CipherPathChoice, EachPathIsAvailableAsItsOwnCheckSays) {
  EXPECT_TRUE(CipherPathAvailable(CipherPath::Plain));
  EXPECT_TRUE(CipherPathAvailable(CipherPath::Portable));
  EXPECT_EQ(CipherPathAvailable(CipherPath::Vector), VectorPathAvailable());
  EXPECT_EQ(CipherPathAvailable(CipherPath::Avx512), Avx512PathAvailable());
}

TEST(CipherPathChoice, TheVectorPathIsRefusedWhereTheProcessorLacksIt) {
  if (VectorPathAvailable()) GTEST_SKIP() << "this processor has the vector path";
  const Bytes data(2048, 1);
  EXPECT_THROW(Encrypt(CipherPath::Vector, BaseTable(0), data), std::invalid_argument);
}

TEST(CipherPathChoice, TheAvx512PathIsRefusedWhereTheProcessorLacksIt) {
  if (Avx512PathAvailable()) GTEST_SKIP() << "this processor has the AVX-512 path";
  const Bytes data(2048, 1);
  EXPECT_THROW(Encrypt(CipherPath::Avx512, BaseTable(0), data), std::invalid_argument);
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// The vector path reads the rearranged table, not the working copy: a single
// wrong byte of a step kept whole, or one wrong row of a step kept compact,
// must show in the ciphertext, or the comparisons above could not catch a
// wrong fast path.
TEST(VectorPath, AWrongRearrangedTableChangesTheCiphertext) {
  if (!VectorPathAvailable()) GTEST_SKIP() << "no vector path on this processor";
  const Bytes& table = BaseTable(0);
  const auto copy = WorkingCopyOf(table);
  const Bytes data = test::RandomBytes(2 * VectorGroupSize, 7);
  Bytes expected(data.size());
  EncryptBlocksOn(CipherPath::Plain, copy.get(), data.data(), data.size(), expected.data());
  std::vector<std::uint8_t> scratch(CipherPathScratchSize(CipherPath::Vector));
  const auto encrypt = [&](bool compactSteps, const std::function<void(RearrangedTable&)>& spoil) {
    RearrangeTable(copy.get(), scratch.data(), compactSteps);
    spoil(AlignedVectorScratch(scratch.data())->table);
    CounterSequence counters(copy.get());
    Bytes out(data.size());
    EXPECT_EQ(EncryptGroupsVector(scratch.data(), counters, data.data(), data.size(), out.data()), data.size());
    return out;
  };
  for (const bool compactSteps : {false, true}) {
    EXPECT_EQ(encrypt(compactSteps, [](RearrangedTable&) {}), expected) << compactSteps;
  }

  // Step 0 of round 0's word-0 sum table (kept whole: its 16 rows differ)
  // reads entry 16 * (nibble 0 of word 0) + nibble 0 of word 1 of the encoded
  // counter, the same in every block of a group. Stored row `high` is one of
  // those whose XOR gives row `high`.
  const std::uint8_t* counter = copy.get() + InitialCounterOffset;
  const unsigned high = counter[0] & 0x0F, low = counter[4] & 0x0F;
  EXPECT_NE(encrypt(false, [&](RearrangedTable& t) { t.chainRows[SumTable(0, 0)][0][0][high][low] ^= 0x01; }),
            expected);

  // A compact step of round 1's word-1 rotate table: its last stored row is
  // part of every row.
  EXPECT_NE(encrypt(true,
                    [](RearrangedTable& t) {
                      const std::size_t chain = RotateTable(1, 1);
                      std::size_t step = 0;
                      while (step < ChainSteps && t.rowGroups[chain][step] == 0) ++step;
                      ASSERT_LT(step, ChainSteps) << "no compact step";
                      for (auto& b : t.chainRows[chain][step][0][t.rowGroups[chain][step] - 1]) b ^= 0x01;
                    }),
            expected);
}

// The AVX-512 path reads the rearranged table, not the working copy: one
// wrong byte of a step's first candidates, the second candidates of a step
// that can receive a carry of 1, one output map or one round key must each
// show in the ciphertext, or the comparisons above could not catch a wrong
// rearrangement.
void ExpectAWrongRearrangedTableToChangeTheCiphertext(const WideBuild& build) {
  const Bytes& table = BaseTable(0);
  const auto copy = WorkingCopyOf(table);
  const Bytes data = test::RandomBytes(2 * WideGroupSize + 100, 7);
  const Bytes expected = Encrypt(CipherPath::Plain, table, data);
  // Step 0 of round 0's word-0 sum reads entry 16 * (nibble 0 of word 0) +
  // nibble 0 of word 1 of the encoded counter, the same in every block here.
  const std::uint8_t* counter = copy.get() + InitialCounterOffset;
  const unsigned entry = 16 * (counter[0] & 0x0Fu) + (counter[4] & 0x0Fu);
  struct Spoil {
    const char* what;
    std::function<void(WideTable&)> apply;
  };
  const Spoil spoils[] = {
      {"one first candidate", [entry](WideTable& t) { t.steps[SumTable(0, 0)][0][0][entry] ^= 0x01; }},
      {"the second candidates",
       [](WideTable& t) {
         ASSERT_TRUE(t.needsSecond[SumTable(2, 1)][3]);
         for (auto& b : t.steps[SumTable(2, 1)][3][1]) b ^= 0x01;
       }},
      {"one output map", [](WideTable& t) { for (auto& b : t.outputMaps[5]) b ^= 0x01; }},
      {"one round key", [](WideTable& t) { t.roundKeys[7][2] ^= 0x100; }},
  };
  EXPECT_EQ(WideRun(build, copy.get()).Encrypt(data, data.size()), expected) << build.name;
  for (const Spoil& spoil : spoils) {
    WideRun run(build, copy.get());
    spoil.apply(run.Table());
    EXPECT_NE(run.Encrypt(data, data.size()), expected) << build.name << ": " << spoil.what;
  }
}

// The AVX-512 path makes a group's counters from its first block: the
// first carry into byte 14 lands on blocks all over a group (block 64
// is the next group's first), the counter then running on through byte 13.
void ExpectCarriesAtEveryBlockOfAGroup(const WideBuild& build) {
  const Bytes data = test::RandomBytes(2 * WideGroupSize + 37, 21);
  for (const unsigned first : {1u, 2u, 15u, 16u, 31u, 62u, 63u, 64u, 65u, 127u}) {
    Bytes table = BaseTable(0);
    // Plain counter ...00 ff (256 - first): the increment into block `first` carries.
    table[InitialCounterOffset + 13] = 0x00;
    table[InitialCounterOffset + 14] = 0xFF;
    table[InitialCounterOffset + 15] = static_cast<std::uint8_t>(256 - first);
    const auto copy = WorkingCopyOf(table);
    EXPECT_EQ(WideRun(build, copy.get()).Encrypt(data, data.size()), Encrypt(CipherPath::Plain, table, data))
        << build.name << ", first carry into block " << first;
  }
}

TEST(Avx512Path, CountersCarryAtEveryBlockOfAGroup) {
  if (!Avx512PathAvailable()) {
    GTEST_SKIP() << "the processor or the operating system lacks AVX-512 F, BW or VBMI; the SIMDe build is tested";
  }
  ExpectCarriesAtEveryBlockOfAGroup(kNativeWide);
}

TEST(Avx512Path, CountersCarryAtEveryBlockOfAGroupOnSimde) { ExpectCarriesAtEveryBlockOfAGroup(kSimdeWide); }

TEST(Avx512Path, AWrongRearrangedTableChangesTheCiphertext) {
  if (!Avx512PathAvailable()) {
    GTEST_SKIP() << "the processor or the operating system lacks AVX-512 F, BW or VBMI; the SIMDe build is tested";
  }
  ExpectAWrongRearrangedTableToChangeTheCiphertext(kNativeWide);
}

TEST(Avx512Path, AWrongRearrangedTableChangesTheCiphertextOnSimde) {
  ExpectAWrongRearrangedTableToChangeTheCiphertext(kSimdeWide);
}

// The counters of the fast paths, made whole in registers, follow
// IncrementCounter exactly, also where the decode maps do not invert the
// encode maps and the carry runs through every byte.
TEST(CounterSequence, BlocksMadeWholeEqualTheOnesMadeByIncrementCounter) {
  for (const char* counterHex : {"00112233445566778899aabbccfffff0", "fffffffffffffffffffffffffffffff0"}) {
    for (int maps = 0; maps < 3; ++maps) {
      Bytes table = BaseTable(0);
      const tablegen::Block plain = tablegen::ParseBlockHex(counterHex);
      std::copy(plain.begin(), plain.end(), table.begin() + InitialCounterOffset);
      if (maps == 1) RandomBytesAt(table, CounterDecodeMapsOffset, BlockMapsSize, 30);
      if (maps == 2) {
        // Decoding every nibble to F: each increment carries through all sixteen bytes.
        for (std::size_t i = 0; i < BlockMapsSize; ++i) table[CounterDecodeMapsOffset + i] = 0x0F;
      }
      const auto copy = WorkingCopyOf(table);
      std::uint16_t steps[256];
      LastByteSteps(copy.get(), steps);
      CounterSequence byIncrement(copy.get());
      CounterSequence whole(copy.get());
      Bytes one(BlockSize), many(70 * BlockSize);
      whole.NextBlocks(many.data(), 3, steps);
      whole.NextBlocks(many.data() + 3 * BlockSize, 67, steps);
      for (std::size_t b = 0; b < 70; ++b) {
        byIncrement.Next(one.data());
        ASSERT_TRUE(std::equal(one.begin(), one.end(), many.begin() + static_cast<std::ptrdiff_t>(BlockSize * b)))
            << counterHex << " maps " << maps << " block " << b;
      }
    }
  }
}

}  // namespace
}  // namespace sorvane
