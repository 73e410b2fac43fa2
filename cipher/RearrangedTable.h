// The per-call rearranged form of a working copy that the vector path reads:
// every lookup the block function and counter mode make, laid out for 16-entry
// vector shuffles. Made from the working copy at the start of a call and
// wiped with it at the end; nothing of it outlives the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/TableLayout.h"

namespace sorvane {

inline constexpr std::size_t VectorLanes = 64;  // counter blocks per group, one byte lane each
inline constexpr std::size_t VectorGroupSize = VectorLanes * BlockSize;  // 1024 bytes of data

// Coded chain-step result: the entry's low nibble, kCarryOne when its carry
// mod 4 is 1, kCarryStop when it is 2 or 3 (the next step then yields 0).
inline constexpr std::uint8_t kCarryOne = 0x80;
inline constexpr std::uint8_t kCarryStop = 0x40;

inline constexpr std::uint16_t kCounterCarries = 0x100;

struct RearrangedTable {
  // chainRows[t][i][c][r]: chain table t (as numbered in the chain-table area),
  // step i, the byte that carry c (0 or 1) picks, for entry indices 16r to
  // 16r + 15, coded. Rows are telescoped within each half of eight: row 8h + k
  // holds row 8h + k XOR row 8h + k + 1 for k < 7, so that row 8h + k of the
  // step is the XOR of stored rows 8h + k to 8h + 7.
  alignas(32) std::uint8_t chainRows[2 * ChainTablesPerRegion][ChainSteps][2][16][16];
  // Whether the step can receive a carry of 1 and then picks a different
  // value, and whether it can receive a carry of 2 or 3; the walk skips what
  // the table rules out.
  std::uint8_t needsSecond[2 * ChainTablesPerRegion][ChainSteps];
  std::uint8_t needsStop[2 * ChainTablesPerRegion][ChainSteps];
  // A step that never picks its second byte and has at most 8 distinct rows
  // keeps only those: rowGroups is their number rounded up to 1, 2, 4 or 8
  // (0 for a step kept whole), chainRows[t][i][0][0 ..] holds them telescoped
  // within that number (rows past the distinct ones are 0), and rowRank maps
  // each row number to its distinct row.
  std::uint8_t rowGroups[2 * ChainTablesPerRegion][ChainSteps];
  alignas(16) std::uint8_t rowRank[2 * ChainTablesPerRegion][ChainSteps][16];
  // Round 4's new word 3: DecodeSharedMap through DecodeWordMaps, composed.
  alignas(16) std::uint8_t decodeWordThree[8][16];
  // Round 19's new word 3: EncodeWordMaps, low nibbles.
  alignas(16) std::uint8_t encodeWordThree[8][16];
  // KeystreamDecodeMaps as they are (whole entries).
  alignas(16) std::uint8_t keystreamMaps[32][16];
  // For position p: the rows of 16 bytes of OutputEncodeMaps (from map p's
  // start) that a whole keystream entry can reach, their low nibbles, with the
  // row numbers in outputRowNumber.
  alignas(16) std::uint8_t outputRows[32][16][16];
  std::uint8_t outputRowNumber[32][16];
  std::uint8_t outputRowCount[32];
  // The counter's byte 15 after an increment, for each encoded value of it,
  // and kCounterCarries when the increment carries into byte 14.
  std::uint16_t counterStep[256];
  // MiddleRoundKeys as words.
  alignas(32) std::uint32_t roundKeys[MiddleRoundCount][RoundKeyWords];
};

// One group's working state, in the scratch memory so that it is wiped with it.
struct VectorGroupState {
  alignas(32) std::uint8_t state[4][8][VectorLanes];  // word, nibble, lane
  alignas(32) std::uint8_t next[4][8][VectorLanes];
  alignas(32) std::uint8_t sum[8][VectorLanes];
  alignas(32) std::uint8_t carry[VectorLanes];  // coded step results of the walk in progress
  alignas(32) std::uint32_t words[4][VectorLanes];
  alignas(32) std::uint8_t counters[VectorLanes][BlockSize];
};

struct VectorScratch {
  RearrangedTable table;
  VectorGroupState group;
};

// Scratch bytes the vector path needs: one VectorScratch and room to align it.
inline constexpr std::size_t VectorScratchSize = sizeof(VectorScratch) + alignof(VectorScratch);

// The aligned VectorScratch inside `scratch` (VectorScratchSize bytes).
VectorScratch* AlignedVectorScratch(std::uint8_t* scratch) noexcept;

}  // namespace sorvane
