/*
 * Checks the nibble-map steps of counter mode one at a time: encoding a counter, adding one to it
 * while it stays encoded, and combining keystream with data. Byte k of a block uses map 2k for its
 * low nibble and map 2k+1 for its high nibble, each map being 16 entries. The increment tests run
 * encode, increment and decode in that order and compare plain values, so expectations don't
 * depend on the maps. The keystream tests use identity maps or single planted entries, so each
 * expected byte can be worked out by hand.
 */
#include "cipher/CounterMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <vector>

#include "cipher/TableLayout.h"
#include "tablegen/HexParsing.h"

namespace sorvane {
namespace {

using Block = std::array<std::uint8_t, 16>;

// 32 nibble maps, each a random bijection, and their inverses.
struct CounterMaps {
  std::vector<std::uint8_t> encode = std::vector<std::uint8_t>(BlockMapsSize);
  std::vector<std::uint8_t> decode = std::vector<std::uint8_t>(BlockMapsSize);

  static CounterMaps Random(std::uint32_t seed) {
    CounterMaps maps;
    std::mt19937 rng(seed);
    for (std::size_t p = 0; p < 32; ++p) {
      std::array<std::uint8_t, 16> perm;
      std::iota(perm.begin(), perm.end(), std::uint8_t{0});
      std::shuffle(perm.begin(), perm.end(), rng);
      for (std::uint8_t n = 0; n < 16; ++n) {
        // High nibbles of entries are ignored by these lookups: put noise there.
        maps.encode[16 * p + n] = static_cast<std::uint8_t>(perm[n] | (rng() & 0xF0));
        // Indexed by the bare permutation value, since the noisy encode entry could reach past
        // this map. If perm[3] is 9, decode entry 9 becomes 3.
        maps.decode[16 * p + perm[n]] = n;
      }
    }
    return maps;
  }
  static CounterMaps Identity() {
    CounterMaps maps;
    for (std::size_t p = 0; p < 32; ++p) {
      for (std::uint8_t n = 0; n < 16; ++n) maps.encode[16 * p + n] = maps.decode[16 * p + n] = n;
    }
    return maps;
  }
  // Undoes EncodeCounter on a copy of the block. Entries are combined without masking, so decode
  // entries must stay below 16; that is why Random puts noise in the encode maps only.
  Block Decode(Block b) const {
    for (std::size_t k = 0; k < 16; ++k) {
      b[k] = static_cast<std::uint8_t>(decode[16 * (2 * k + 1) + (b[k] >> 4)] << 4 | decode[16 * (2 * k) + (b[k] & 0xF)]);
    }
    return b;
  }
};

Block FromHex(const char* hex) { return tablegen::ParseBlockHex(hex); }

TEST(EncodeCounter, MapsLowNibbleOfByteKThroughMap2kAndHighThrough2kPlus1) {
  CounterMaps maps = CounterMaps::Identity();
  maps.encode[16 * 6 + 0x4] = 0x9;  // byte 3 low nibble 4 -> 9
  maps.encode[16 * 7 + 0x2] = 0xE;  // byte 3 high nibble 2 -> E
  Block block{};
  block[3] = 0x24;
  EncodeCounter(block.data(), maps.encode.data());
  EXPECT_EQ(block[3], 0xE9);
  EXPECT_EQ(block[2], 0x00);
}

// Both values are plain counters of 32 hex digits, most significant byte first.
struct IncrementCase {
  const char* before;
  const char* after;
};

class IncrementCounterTest : public ::testing::TestWithParam<IncrementCase> {};

TEST_P(IncrementCounterTest, AddsOneBigEndianThroughAnyEncoding) {
  // Seed 0 stands for the identity maps, where encoded and plain counters are equal; the other
  // seeds give random bijections.
  for (std::uint32_t seed : {0u, 1u, 2u}) {
    const CounterMaps maps = seed == 0 ? CounterMaps::Identity() : CounterMaps::Random(seed);
    Block block = FromHex(GetParam().before);
    EncodeCounter(block.data(), maps.encode.data());
    IncrementCounter(block.data(), maps.encode.data(), maps.decode.data());
    EXPECT_EQ(maps.Decode(block), FromHex(GetParam().after)) << "seed " << seed;
  }
}

// The carries stop at the high nibble of the last byte, after three bytes, in the top byte, and,
// for all ones, nowhere, so the counter wraps to zero.
INSTANTIATE_TEST_SUITE_P(Carries, IncrementCounterTest,
                         ::testing::Values(IncrementCase{"000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e10"},
                                           IncrementCase{"00112233445566778899aabbccffffff", "00112233445566778899aabbcd000000"},
                                           IncrementCase{"7fffffffffffffffffffffffffffffff", "80000000000000000000000000000000"},
                                           IncrementCase{"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000"}));

// With every map an identity, the result is a plain XOR: byte 1 is FF ^ 0F = F0. Counts 1 and 7
// cover a block cut short.
TEST(ApplyKeystream, IdentityMapsXorKeystreamIntoData) {
  const CounterMaps identity = CounterMaps::Identity();
  std::vector<std::uint8_t> output(BlockMapsSize);
  for (std::size_t p = 0; p < 32; ++p) {
    for (std::uint8_t n = 0; n < 16; ++n) output[16 * p + n] = n;
  }
  const Block keystream = FromHex("00ff55aa0123456789abcdeffedcba98");
  const Block data = FromHex("0f0f0f0f00000000ffffffff12345678");
  for (std::size_t count : {1u, 7u, 16u}) {
    std::vector<std::uint8_t> out(count);
    ApplyKeystream(identity.encode.data(), output.data(), keystream.data(), data.data(), count, out.data());
    for (std::size_t m = 0; m < count; ++m) EXPECT_EQ(out[m], keystream[m] ^ data[m]) << m;
  }
}

TEST(ApplyKeystream, WholeEntryIndexesPastItsOutputMapInsideTheWorkingCopy) {
  // Entry 0 of the last keystream map is 0xFF: with data nibble 0 the output
  // byte read is 255 past the start of output map 31, working-copy offset 2287.
  std::vector<std::uint8_t> workingCopy(WorkingCopySize, 0);
  std::uint8_t* keystreamMaps = workingCopy.data() + KeystreamDecodeMapsOffset;
  std::uint8_t* outputMaps = workingCopy.data() + OutputEncodeMapsOffset;
  // Map 31 serves the high nibble of byte 15. The zero keystream selects its entry 0, and the full
  // FF, not just its low nibble, is XORed with the data nibble to form the output index.
  keystreamMaps[16 * 31 + 0] = 0xFF;
  workingCopy[2287] = 0x3C;  // low nibble C becomes the ciphertext's high nibble
  const Block keystream{};
  Block data{};
  std::uint8_t out[16];
  ApplyKeystream(keystreamMaps, outputMaps, keystream.data(), data.data(), 16, out);
  EXPECT_EQ(out[15], 0xC0);
  data[15] = 0xF0;  // 0xFF ^ 0xF = 0xF0: byte 240 past the map's start
  // The planted low nibble 5 becomes the high nibble of byte 15, while the low nibble still passes
  // through zeroed entries, giving 50.
  workingCopy[OutputEncodeMapsOffset + 16 * 31 + 0xF0] = 0x05;
  ApplyKeystream(keystreamMaps, outputMaps, keystream.data(), data.data(), 16, out);
  EXPECT_EQ(out[15], 0x50);
}

}  // namespace
}  // namespace sorvane
