// The AVX-512 path of counter mode: batches of WideBatchGroups (or 4, 2, 1) groups of
// 64 consecutive counter blocks, one byte lane per block and one vector per
// nibble position, over a rearranged table whose every chain step is a
// 256-entry byte table looked up with two 128-byte permutes. Gives exactly
// the bytes of the plain path for every table, well-formed or not, and every
// length (the last group short of 64 blocks goes through the same code on a
// padded copy).
//
// The source is built twice: natively with AVX-512 F, BW and VBMI into the
// library (namespace avx512; call it only when Avx512PathAvailable()), and
// for the tests against SIMDe's portable versions of the same instructions
// (namespace avx512_simde), so that its algorithm is tested on processors
// without them. The layout below is shared by both and has no code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/TableLayout.h"

namespace sorvane {

class CounterSequence;

inline constexpr std::size_t WideLanes = 64;                      // blocks per group, one byte lane each
inline constexpr std::size_t WideGroupSize = WideLanes * BlockSize;  // 1024 bytes of data
inline constexpr std::size_t WideBatchGroups = 8;                 // groups that go through each step together
inline constexpr std::size_t WideChainTables = 2 * ChainTablesPerRegion;

// Coded chain-step result: the entry's low six bits, its output nibble and
// its carry mod 4: kWideCarryOne alone for a carry of 1, kWideCarryStop for 2
// or 3 (the next step then yields 0). The last step's results keep their
// nibble only.
inline constexpr std::uint8_t kWideCarryOne = 0x10;
inline constexpr std::uint8_t kWideCarryStop = 0x20;
inline constexpr std::uint8_t kWideCarryOut = 0x80;

struct WideTable {
  // steps[t][i][c][j]: chain table t (as numbered in the chain-table area),
  // step i, entry j's byte for an incoming carry of c (0 or 1), coded. The
  // second bytes are filled only where needsSecond says a walk reads them.
  alignas(64) std::uint8_t steps[WideChainTables][ChainSteps][2][256];
  // Whether the step can receive a carry of 1 and then picks a different
  // value, and whether it can receive a carry of 2 or 3, as the table's bytes
  // decide; the walk skips what they rule out.
  std::uint8_t needsSecond[WideChainTables][ChainSteps];
  std::uint8_t needsStop[WideChainTables][ChainSteps];
  // Round 4's new word 3 (DecodeSharedMap through DecodeWordMaps, composed)
  // and round 19's (EncodeWordMaps), low nibbles.
  alignas(64) std::uint8_t decodeWordThree[8][16];
  alignas(64) std::uint8_t encodeWordThree[8][16];
  // KeystreamDecodeMaps as they are (whole entries), and for position p the
  // low nibbles of the 256 bytes from OutputEncodeMaps map p's start, which a
  // whole entry XOR a data nibble indexes.
  alignas(64) std::uint8_t keystreamMaps[32][16];
  alignas(64) std::uint8_t outputMaps[32][256];
  // How far into outputMaps[p] the indices reach: 0 when every entry of
  // keystreamMaps[p] is below 16 (the first 16 bytes), 1 when below 128,
  // else 2.
  std::uint8_t outputReach[32];
  // The counter's byte 15 (encoded) after 2^k increments, for each value of
  // it, whether or not they carry into byte 14; kWideCarryOut where one
  // increment from that value carries; and LastByteSteps of the working copy,
  // for CounterSequence::NextBlocks.
  alignas(64) std::uint8_t counterJump[6][256];
  alignas(64) std::uint8_t counterCarries[256];
  std::uint16_t counterStep[256];
  // MiddleRoundKeys as words.
  alignas(64) std::uint32_t roundKeys[MiddleRoundCount][RoundKeyWords];
};

// A word of a batch: nibble vectors [nibble][group][lane]. The buffers sit
// WideWordStride bytes apart, which is no multiple of 4096 for any two of
// them, so that a load never waits on an unrelated store to the same place
// within a page.
inline constexpr std::size_t WideWordSize = ChainSteps * WideBatchGroups * WideLanes;
inline constexpr std::size_t WideWordStride = WideWordSize + 192;
inline constexpr std::size_t WideWordBuffers = 6;  // 4 state, 1 spare, 1 sum

struct WideBatch {
  alignas(64) std::uint8_t words[WideWordBuffers][WideWordStride];
  alignas(64) std::uint32_t lanes[WideBatchGroups][4][WideLanes];  // the middle rounds' words
  alignas(64) std::uint8_t counters[WideBatchGroups * WideLanes][BlockSize];
  alignas(64) std::uint8_t lastBytes[WideLanes];  // a group's counter byte 15, lane by lane
  alignas(16) std::uint8_t counterBlocks[2][BlockSize];
  alignas(64) std::uint8_t tailData[WideGroupSize];  // the last group short of 64 blocks, padded
  alignas(64) std::uint8_t tailOut[WideGroupSize];
};

struct WideScratch {
  WideTable table;
  WideBatch batch;
};

// Scratch bytes the AVX-512 path needs: one WideScratch and room to align it.
inline constexpr std::size_t WideScratchSize = sizeof(WideScratch) + alignof(WideScratch);

// The same three functions in each build of the source.
namespace avx512 {
// The aligned WideScratch inside `scratch` (WideScratchSize bytes).
WideScratch* AlignedWideScratch(std::uint8_t* scratch) noexcept;
// Makes the rearranged form of `workingCopy` (reading only its first
// WorkingCopySize bytes).
void RearrangeTableWide(const std::uint8_t* workingCopy, WideTable& table);
// Encrypts all `length` bytes with the rearranged table in `scratch`, taking
// the counters from `counters`.
void EncryptWide(WideScratch& scratch, CounterSequence& counters, const std::uint8_t* data, std::size_t length,
                 std::uint8_t* out);
}  // namespace avx512

namespace avx512_simde {
WideScratch* AlignedWideScratch(std::uint8_t* scratch) noexcept;
void RearrangeTableWide(const std::uint8_t* workingCopy, WideTable& table);
void EncryptWide(WideScratch& scratch, CounterSequence& counters, const std::uint8_t* data, std::size_t length,
                 std::uint8_t* out);
}  // namespace avx512_simde

}  // namespace sorvane
