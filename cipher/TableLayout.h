// Byte layout of a cipher table. Every offset is from the start of the table;
// the cipher reads the first WorkingCopySize bytes and nothing beyond.
#pragma once

#include <cstddef>

namespace sorvane {

inline constexpr std::size_t NibbleMapSize = 16;
inline constexpr std::size_t StepTableSize = 512;                 // 256 entries of two bytes
inline constexpr std::size_t ChainSteps = 8;
inline constexpr std::size_t ChainTableSize = StepTableSize * ChainSteps;  // 4096
inline constexpr std::size_t SlotCount = 10;
inline constexpr std::size_t WordsPerSlot = 3;
inline constexpr std::size_t ChainTablesPerRegion = SlotCount * WordsPerSlot;  // 30

inline constexpr std::size_t CounterEncodeMapsOffset = 0;
inline constexpr std::size_t CounterDecodeMapsOffset = 512;
inline constexpr std::size_t KeystreamDecodeMapsOffset = 1024;
inline constexpr std::size_t OutputEncodeMapsOffset = 1536;
inline constexpr std::size_t BlockMapsSize = 32 * NibbleMapSize;  // 32 maps, one per nibble position

inline constexpr std::size_t SumTablesOffset = 2048;
inline constexpr std::size_t RotateTablesOffset = 124928;
inline constexpr std::size_t ChainRegionSize = ChainTablesPerRegion * ChainTableSize;  // 122880
inline constexpr std::size_t ChainAreaOffset = SumTablesOffset;  // 60 chain tables: sums, then rotates

inline constexpr std::size_t DecodeWordMapsOffset = 247808;
inline constexpr std::size_t EncodeWordMapsOffset = 247936;
inline constexpr std::size_t DecodeSharedMapOffset = 248064;
inline constexpr std::size_t WordMapAreaOffset = DecodeWordMapsOffset;
inline constexpr std::size_t WordMapsSize = 8 * NibbleMapSize;  // 8 maps, one per nibble of a word

inline constexpr std::size_t MiddleRoundKeysOffset = 248080;
inline constexpr std::size_t RoundKeyWords = 6;
inline constexpr std::size_t RoundKeyRecordSize = RoundKeyWords * 4;  // 24
inline constexpr std::size_t MiddleRoundCount = 15;                  // rounds 5 to 19

inline constexpr std::size_t InitialCounterOffset = 248440;
inline constexpr std::size_t BlockSize = 16;
inline constexpr std::size_t UnusedOffset = 248456;
inline constexpr std::size_t UnusedSize = 164;

inline constexpr std::size_t WorkingCopySize = 248620;  // 0x3CB2C

// Offsets of the pieces inside their areas, as the block function receives them.
inline constexpr std::size_t EncodeWordMapsInArea = EncodeWordMapsOffset - WordMapAreaOffset;    // 128
inline constexpr std::size_t DecodeSharedMapInArea = DecodeSharedMapOffset - WordMapAreaOffset;  // 256

// Offset of the chain table for (slot, word) inside the chain-table area.
constexpr std::size_t SumTableInArea(std::size_t slot, std::size_t word) {
  return (WordsPerSlot * slot + word) * ChainTableSize;
}
constexpr std::size_t RotateTableInArea(std::size_t slot, std::size_t word) {
  return (ChainTablesPerRegion + WordsPerSlot * slot + word) * ChainTableSize;
}

static_assert(CounterDecodeMapsOffset == CounterEncodeMapsOffset + BlockMapsSize);
static_assert(KeystreamDecodeMapsOffset == CounterDecodeMapsOffset + BlockMapsSize);
static_assert(OutputEncodeMapsOffset == KeystreamDecodeMapsOffset + BlockMapsSize);
static_assert(SumTablesOffset == OutputEncodeMapsOffset + BlockMapsSize);
static_assert(RotateTablesOffset == SumTablesOffset + ChainRegionSize);
static_assert(DecodeWordMapsOffset == RotateTablesOffset + ChainRegionSize);
static_assert(EncodeWordMapsOffset == DecodeWordMapsOffset + WordMapsSize);
static_assert(DecodeSharedMapOffset == EncodeWordMapsOffset + WordMapsSize);
static_assert(MiddleRoundKeysOffset == DecodeSharedMapOffset + NibbleMapSize);
static_assert(InitialCounterOffset == MiddleRoundKeysOffset + MiddleRoundCount * RoundKeyRecordSize);
static_assert(UnusedOffset == InitialCounterOffset + BlockSize);
static_assert(WorkingCopySize == UnusedOffset + UnusedSize);

}  // namespace sorvane
