// Every path of plain LEA-128-CTR against the reference (tablegen's
// ReferenceCtrEncrypt) and the standard's vector: lengths around each path's
// register and interleave sizes, counters just below carries out of 32, 64
// and 128 bits, data in place and in pieces of any length.
#include "keyholder/LeaCtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "keyholder/LeaPaths.h"
#include "support/RandomBytes.h"
#include "tablegen/HexParsing.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::keyholder {
namespace {

using Bytes = ByteVector;
using BlocksFunction = void (*)(const LeaSchedule&, LeaCounter, const std::uint8_t*, std::uint8_t*, std::size_t);

void Native(LeaPath path, const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
            std::size_t blocks) {
  LeaCtrBlocksOn(path, schedule, counter, in, out, blocks);
}

struct PathCase {
  const char* name;
  BlocksFunction blocks;
  LeaPath native;  // the processor must have it, for a native build
  bool simde;
};

void NativeAvx512(const LeaSchedule& s, LeaCounter c, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  Native(LeaPath::Avx512, s, c, in, out, n);
}
void NativeAvx2(const LeaSchedule& s, LeaCounter c, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  Native(LeaPath::Avx2, s, c, in, out, n);
}

const PathCase kPaths[] = {
    {"Portable", LeaCtrPortable, LeaPath::Portable, false},
    {"Avx2", NativeAvx2, LeaPath::Avx2, false},
    {"Avx512", NativeAvx512, LeaPath::Avx512, false},
    {"Avx2OnSimde", avx2_simde::LeaCtrBlocks, LeaPath::Portable, true},
    {"Avx512OnSimde", avx512_simde::LeaCtrBlocks, LeaPath::Portable, true},
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class LeaPathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    if (!LeaPathAvailable(GetParam().native)) {
      GTEST_SKIP() << "this processor lacks the " << LeaPathName(GetParam().native)
                   << " path; its SIMDe build is tested instead";
    }
  }
  // The path's keystream XORed into `data`, whole blocks, as LeaCtrBlocks gives it.
  Bytes Run(const tablegen::Key& key, const tablegen::Block& counter, const Bytes& data) {
    const LeaSchedule schedule = MakeLeaSchedule(tablegen::LeaKeySchedule(key));
    Bytes out(data.size(), 0xEE);
    GetParam().blocks(schedule, LoadLeaCounter(counter.data()), data.data(), out.data(), data.size() / 16);
    return out;
  }
};

tablegen::Block BlockFromHex(const char* hex) { return tablegen::ParseBlockHex(hex); }

TEST_P(LeaPathTest, StandardVector) {
  const tablegen::Key key = tablegen::ParseKeyHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  // Block 0 of the keystream is the encryption of the counter itself.
  const Bytes keystream = Run(key, BlockFromHex("101112131415161718191a1b1c1d1e1f"), Bytes(16, 0));
  const tablegen::Block expected = BlockFromHex("9fc84e3528c6c6185532c7a704648bfd");
  EXPECT_EQ(keystream, Bytes(expected.begin(), expected.end()));
}

// Counters whose low 32, 64 or all 128 bits carry `below` blocks in, so that
// the carry falls inside some group of some path for the lengths below.
tablegen::Block CounterBelowCarry(std::size_t bits, unsigned below, std::mt19937& rng) {
  tablegen::Block counter{};
  for (auto& b : counter) b = static_cast<std::uint8_t>(rng());
  for (std::size_t k = 16 - bits / 8; k < 16; ++k) counter[k] = 0xFF;
  // Subtract `below` + 1 from the last byte only: `below` is at most 254.
  counter[15] = static_cast<std::uint8_t>(0xFF - below);
  return counter;
}

TEST_P(LeaPathTest, MatchesTheReferenceAroundEveryGroupAndCarry) {
  std::mt19937 rng(7);
  // Blocks around 4 (portable), 8 and 32 (AVX2), 16 and 64 (AVX-512), and
  // several rounds of the widest interleave with a tail.
  const std::size_t kBlocks[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 127, 128, 129, 200};
  for (const std::size_t bits : {std::size_t{0}, std::size_t{32}, std::size_t{64}, std::size_t{128}}) {
    for (const std::size_t blocks : kBlocks) {
      tablegen::Key key{};
      for (auto& b : key) b = static_cast<std::uint8_t>(rng());
      const unsigned below = static_cast<unsigned>(rng() % (blocks + 2));
      const tablegen::Block counter = bits == 0 ? BlockFromHex("00000000000000000000000000000000")
                                                : CounterBelowCarry(bits, below, rng);
      const Bytes data = test::RandomBytes(blocks * 16, static_cast<std::uint32_t>(rng()));
      const ByteVector expected = tablegen::ReferenceCtrEncrypt(key, counter, data);
      EXPECT_EQ(Run(key, counter, data), Bytes(expected.begin(), expected.end()))
          << blocks << " blocks, carry out of " << bits << " bits " << below << " blocks in";
    }
  }
}

TEST_P(LeaPathTest, WorksInPlace) {
  const tablegen::Key key = tablegen::ParseKeyHex("00112233445566778899aabbccddeeff");
  const tablegen::Block counter = BlockFromHex("fffffffffffffffffffffffffffffff0");
  Bytes data = test::RandomBytes(16 * 150, 3);
  const ByteVector expected = tablegen::ReferenceCtrEncrypt(key, counter, data);
  const LeaSchedule schedule = MakeLeaSchedule(tablegen::LeaKeySchedule(key));
  GetParam().blocks(schedule, LoadLeaCounter(counter.data()), data.data(), data.data(), 150);
  EXPECT_EQ(data, Bytes(expected.begin(), expected.end()));
}

INSTANTIATE_TEST_SUITE_P(Paths, LeaPathTest, ::testing::ValuesIn(kPaths),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The stream: pieces of any length give the bytes of one pass, on the path
// the switch chooses (ctest runs this under each forced path too).
TEST(LeaCtrTest, PiecesOfAnyLengthGiveOnePass) {
  std::mt19937 rng(11);
  const tablegen::Key key = tablegen::ParseKeyHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  const tablegen::Block counter = BlockFromHex("ffffffffffffffffffffffffffffffe9");
  const Bytes data = test::RandomBytes(5000, 5);
  const ByteVector expected = tablegen::ReferenceCtrEncrypt(key, counter, data);
  for (int trial = 0; trial < 20; ++trial) {
    LeaCtr ctr(tablegen::LeaKeySchedule(key), counter.data());
    Bytes out(data.size());
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t piece = std::min<std::size_t>(data.size() - at, rng() % (trial < 10 ? 40 : 1300));
      ctr.Apply(data.data() + at, out.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(out, Bytes(expected.begin(), expected.end())) << trial;
  }
}

TEST(LeaCtrTest, ChoosesWhatTheSwitchAllows) {
  const char* forced = std::getenv("SORVANE_CIPHER_PATH");
  const LeaPath chosen = ChooseLeaPath();
  EXPECT_TRUE(LeaPathAvailable(chosen));
  const std::string value = forced != nullptr ? forced : "";
  if (value == "portable") {
    EXPECT_EQ(chosen, LeaPath::Portable);
  } else if (value == "avx2") {
    EXPECT_NE(chosen, LeaPath::Avx512);
  } else if (LeaPathAvailable(LeaPath::Avx512)) {
    EXPECT_EQ(chosen, LeaPath::Avx512);
  }
}

TEST(LeaCtrTest, RefusesAPathTheProcessorLacks) {
  for (const LeaPath path : {LeaPath::Avx2, LeaPath::Avx512}) {
    if (LeaPathAvailable(path)) continue;
    const tablegen::Block counter{};
    EXPECT_THROW(LeaCtr(tablegen::LeaKeySchedule(tablegen::Key{}), counter.data(), path), std::invalid_argument);
  }
}

}  // namespace
}  // namespace sorvane::keyholder
