// The in-place path as it was before the portable walk fetched both bytes of
// an entry with one load: eight blocks interleaved, step by step across the
// lanes, one byte load per step whose address depends on the carry. Kept here
// only as the benchmarks' measure of "before".
#include "bench/PreviousInPlacePath.h"

#include <algorithm>
#include <bit>

#include "cipher/BlockFunction.h"
#include "cipher/ChainLookup.h"
#include "cipher/LittleEndian.h"
#include "cipher/TableLayout.h"
#include "cipher/WordThreeMaps.h"
#include "cipher/CounterMode.h"
#include "cipher/CounterSequence.h"
#include "cipher/InterleavedBlocks.h"

namespace sorvane::bench {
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

// The chain walk of every lane over one chain table, step by step across the
// lanes. Carry selection is branch-free: carry mod 4 of 0 or 1 picks a byte,
// 2 or 3 masks the pick to 0.
inline void WalkLanes(const std::uint8_t* table, const std::uint64_t (&indices)[L], Lanes& z) {
  unsigned carry[L] = {};
  for (std::size_t k = 0; k < L; ++k) z[k] = 0;
  for (unsigned i = 0; i < ChainSteps; ++i) {
    const std::uint8_t* step = table + StepTableSize * i;
    for (std::size_t k = 0; k < L; ++k) {
      const unsigned j = static_cast<unsigned>(indices[k] >> (8 * i)) & 0xFFu;
      const unsigned select = carry[k] & 3u;
      const unsigned picked = step[2 * j + (select & 1u)] & ((select >> 1) - 1u);
      z[k] |= (picked & 0xFu) << (4 * i);
      carry[k] = picked >> 4;
    }
  }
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

// The one-block round as the previous path reached it: a call per lane.
[[gnu::noinline]] void PreviousPlainRound(const std::uint8_t* record, BlockState& state) { PlainRound(record, state); }

// The plain rounds have no lookups to overlap: each lane goes through the
// one-block round.
void WidePlainRound(const std::uint8_t* record, WideState& state) {
  for (std::size_t k = 0; k < L; ++k) {
    BlockState lane{{state.s[0][k], state.s[1][k], state.s[2][k], state.s[3][k]}};
    PreviousPlainRound(record, lane);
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

void PreviousInterleaved(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, const std::uint8_t* roundKeys,
                         const std::uint8_t* in, std::uint8_t* out) {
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

}  // namespace

void EncryptBlocksPreviousInPlace(const std::uint8_t* workingCopy, const std::uint8_t* data, std::size_t length,
                                  std::uint8_t* out) {
  constexpr std::size_t GroupSize = L * BlockSize;
  CounterSequence counters(workingCopy);
  std::uint8_t counter[GroupSize];
  std::uint8_t keystream[GroupSize];
  std::size_t offset = 0;
  for (; length - offset >= GroupSize; offset += GroupSize) {
    for (std::size_t k = 0; k < L; ++k) counters.Next(counter + BlockSize * k);
    PreviousInterleaved(workingCopy + ChainAreaOffset, workingCopy + WordMapAreaOffset,
                        workingCopy + MiddleRoundKeysOffset, counter, keystream);
    for (std::size_t k = 0; k < GroupSize; k += BlockSize) {
      ApplyKeystream(workingCopy + KeystreamDecodeMapsOffset, workingCopy + OutputEncodeMapsOffset, keystream + k,
                     data + offset + k, BlockSize, out + offset + k);
    }
  }
  for (; offset < length; offset += BlockSize) {
    counters.Next(counter);
    EncryptBlock(workingCopy + ChainAreaOffset, workingCopy + WordMapAreaOffset, workingCopy + MiddleRoundKeysOffset,
                 counter, keystream);
    ApplyKeystream(workingCopy + KeystreamDecodeMapsOffset, workingCopy + OutputEncodeMapsOffset, keystream,
                   data + offset, std::min(BlockSize, length - offset), out + offset);
  }
}

}  // namespace sorvane::bench
