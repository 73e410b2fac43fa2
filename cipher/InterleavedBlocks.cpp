#include "cipher/InterleavedBlocks.h"

#include <bit>

#include "cipher/BlockFunction.h"
#include "cipher/ChainLookup.h"
#include "cipher/LittleEndian.h"
#include "cipher/TableLayout.h"
#include "cipher/WordThreeMaps.h"

namespace sorvane {
namespace {

constexpr std::size_t L = InterleavedLanes;
using Lanes = std::uint32_t[L];

// Nibble i of a word moved to the low nibble of byte i of a 64-bit value.
inline std::uint64_t SpreadNibbles(std::uint32_t v) {
  std::uint64_t t = v;
  t = (t | t << 16) & 0x0000FFFF0000FFFFull;
  t = (t | t << 8) & 0x00FF00FF00FF00FFull;
  t = (t | t << 4) & 0x0F0F0F0F0F0F0F0Full;
  return t;
}

// Byte i is the entry index of step i of LookupSum.
inline std::uint64_t SumIndices(std::uint32_t x, std::uint32_t y) { return SpreadNibbles(x) << 4 | SpreadNibbles(y); }

// Byte i is the entry index of step i of LookupRotate: nibbles (i+d+1, i+d).
inline std::uint64_t RotateIndices(std::uint32_t v, unsigned d) {
  const std::uint32_t window = std::rotr(v, static_cast<int>(4 * d));
  return SpreadNibbles(std::rotr(window, 4)) << 4 | SpreadNibbles(window);
}

// One chain walk, its steps unrolled. One 16-bit load fetches both bytes of an
// entry, at an address that depends only on the input; the carry then picks
// one without a branch by shifting the pair right by 8 * (carry mod 4) bits,
// which leaves the first byte for 0, the second for 1 and 0 for 2 and 3.
// Byte i of `indices` is step i's entry index.
inline std::uint32_t WalkOne(const std::uint8_t* table, std::uint64_t indices) {
  std::uint32_t z = 0;
  std::uint32_t picked = 0;  // step 0 has an incoming carry of 0
#pragma GCC unroll 8
  for (unsigned i = 0; i < ChainSteps; ++i) {
    const unsigned j = static_cast<unsigned>(indices >> (8 * i)) & 0xFFu;
    const std::uint32_t pair = Load16(table + StepTableSize * i + 2 * j);
    const std::uint32_t shift = (picked >> 1) & 0x18u;  // 8 * (carry mod 4), the carry being picked >> 4
    picked = (pair >> shift) & 0xFFu;
    z |= (picked & 0xFu) << (4 * i);
  }
  return z;
}

// The walks of all lanes over one chain table; the lanes' independent chains
// overlap in the processor.
inline void WalkLanes(const std::uint8_t* table, const std::uint64_t (&indices)[L], Lanes& z) {
  for (std::size_t k = 0; k < L; ++k) z[k] = WalkOne(table, indices[k]);
}

struct WideState {
  Lanes s[4];
};

void WideTableWords(const std::uint8_t* chainArea, unsigned slot, const WideState& old, WideState& next) {
  for (unsigned w = 0; w < 3; ++w) {
    std::uint64_t indices[L];
    Lanes sum;
    for (std::size_t k = 0; k < L; ++k) indices[k] = SumIndices(old.s[w][k], old.s[w + 1][k]);
    WalkLanes(chainArea + SumTableInArea(slot, w), indices, sum);
    for (std::size_t k = 0; k < L; ++k) indices[k] = RotateIndices(sum[k], RotateWindowOffset[w]);
    WalkLanes(chainArea + RotateTableInArea(slot, w), indices, next.s[w]);
  }
}

void WideTableRound(const std::uint8_t* chainArea, unsigned slot, WideState& state) {
  const WideState old = state;
  WideTableWords(chainArea, slot, old, state);
  for (std::size_t k = 0; k < L; ++k) state.s[3][k] = old.s[0][k];
}

void WideDecodingRound(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, WideState& state) {
  const WideState old = state;
  WideTableWords(chainArea, 4, old, state);
  for (std::size_t k = 0; k < L; ++k) state.s[3][k] = DecodeWordThree(wordMapArea, old.s[0][k]);
}

// The plain rounds have no lookups to overlap: each lane goes through the
// one-block round.
void WidePlainRound(const std::uint8_t* record, WideState& state) {
  for (std::size_t k = 0; k < L; ++k) {
    BlockState lane{{state.s[0][k], state.s[1][k], state.s[2][k], state.s[3][k]}};
    PlainRound(record, lane);
    for (unsigned w = 0; w < 4; ++w) state.s[w][k] = lane.s[w];
  }
}

void WideEncodingRound(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, const std::uint8_t* record,
                       WideState& state) {
  const WideState old = state;
  for (unsigned w = 0; w < 3; ++w) {
    const std::uint32_t ka = Load32(record + 8 * w), kb = Load32(record + 8 * w + 4);
    std::uint64_t indices[L];
    for (std::size_t k = 0; k < L; ++k) {
      indices[k] = RotateIndices((old.s[w][k] ^ ka) + (old.s[w + 1][k] ^ kb), RotateWindowOffset[w]);
    }
    WalkLanes(chainArea + RotateTableInArea(5, w), indices, state.s[w]);
  }
  for (std::size_t k = 0; k < L; ++k) state.s[3][k] = EncodeWordThree(wordMapArea, old.s[0][k]);
}

}  // namespace

void EncryptBlocksInterleaved(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea,
                              const std::uint8_t* roundKeys, const std::uint8_t* in, std::uint8_t* out) {
  WideState state;
  for (std::size_t k = 0; k < L; ++k) {
    for (unsigned w = 0; w < 4; ++w) state.s[w][k] = Load32(in + BlockSize * k + 4 * w);
  }
  for (unsigned r = 0; r < 4; ++r) WideTableRound(chainArea, r, state);
  WideDecodingRound(chainArea, wordMapArea, state);
  for (unsigned r = 5; r < 19; ++r) WidePlainRound(roundKeys + RoundKeyRecordSize * (r - 5), state);
  WideEncodingRound(chainArea, wordMapArea, roundKeys + RoundKeyRecordSize * 14, state);
  for (unsigned r = 20; r < 24; ++r) WideTableRound(chainArea, r - 14, state);
  for (std::size_t k = 0; k < L; ++k) {
    for (unsigned w = 0; w < 4; ++w) Store32(out + BlockSize * k + 4 * w, state.s[w][k]);
  }
}

}  // namespace sorvane
