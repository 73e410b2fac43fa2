/*
 * Produces ciphertext from encoded counters, block by block or in interleaved groups.
 * EncryptBlocks and EncryptBlocksPlain each start a CounterSequence and pass it down; each block
 * drawn from it becomes keystream, which ApplyKeystream combines with the data. The sequence is
 * shared state that moves on with every draw, so blocks must be drawn in message order.
 * CounterSequence in turn relies on the increment functions here, which work one byte at a time
 * through the nibble maps.
 */
#include "cipher/CounterMode.h"

#include <algorithm>
#include <cstring>

#include "cipher/BlockFunction.h"
#include "cipher/CounterSequence.h"
#include "cipher/InterleavedBlocks.h"
#include "cipher/SecureWipe.h"
#include "cipher/TableLayout.h"

namespace sorvane {
namespace {

// Map of nibble position p within a block of 32 maps.
const std::uint8_t* PositionMap(const std::uint8_t* maps, std::size_t p) { return maps + NibbleMapSize * p; }

// Byte k owns maps 2k (low nibble) and 2k+1 (high nibble). For k = 15 and byte 0xA7, entry 10 of
// map 31 gives the new high nibble and entry 7 of map 30 the low one. The masks keep each result
// to four bits whatever the table holds.
std::uint8_t MapByte(const std::uint8_t* maps, std::size_t k, std::uint8_t byte) {
  const unsigned high = PositionMap(maps, 2 * k + 1)[byte >> 4] & 0xFu;
  const unsigned low = PositionMap(maps, 2 * k)[byte & 0xFu] & 0xFu;
  return static_cast<std::uint8_t>(high << 4 | low);
}

}  // namespace

void EncodeCounter(std::uint8_t* block, const std::uint8_t* counterEncodeMaps) {
  for (std::size_t k = 0; k < BlockSize; ++k) block[k] = MapByte(counterEncodeMaps, k, block[k]);
}

void IncrementCounter(std::uint8_t* block, const std::uint8_t* counterEncodeMaps, const std::uint8_t* counterDecodeMaps) {
  // The decrement sits in the condition because k is unsigned: the body sees 15 down to 0 and the
  // loop ends without k wrapping inside it. A plain counter ending in 00 FF becomes 01 00 after
  // two rounds.
  for (std::size_t k = BlockSize; k-- > 0;) {
    const std::uint8_t plain = static_cast<std::uint8_t>(MapByte(counterDecodeMaps, k, block[k]) + 1);
    block[k] = MapByte(counterEncodeMaps, k, plain);
    // The carry is judged on the plain byte, since the encoding of zero can be any byte value.
    if (plain != 0) return;
  }
}

std::uint8_t IncrementCounterByte(std::size_t k, std::uint8_t encoded, const std::uint8_t* counterEncodeMaps,
                                  const std::uint8_t* counterDecodeMaps, bool& carries) {
  const auto plain = static_cast<std::uint8_t>(MapByte(counterDecodeMaps, k, encoded) + 1);
  carries = plain == 0;
  return MapByte(counterEncodeMaps, k, plain);
}

void IncrementCounterHalves(std::uint64_t& low, std::uint64_t& high, const std::uint8_t* counterEncodeMaps,
                            const std::uint8_t* counterDecodeMaps) {
  // Byte 15 is the top byte of `high` (shift 56) and byte 8 its lowest. A carry out of byte 8
  // therefore goes on to byte 7, the top byte of `low`.
  for (std::size_t k = BlockSize; k-- > 0;) {
    std::uint64_t& half = k < 8 ? low : high;
    const unsigned shift = 8 * (k % 8);
    bool carries = false;
    const std::uint8_t byte = IncrementCounterByte(k, static_cast<std::uint8_t>(half >> shift), counterEncodeMaps,
                                                   counterDecodeMaps, carries);
    half = (half & ~(std::uint64_t{0xFF} << shift)) | std::uint64_t{byte} << shift;
    if (!carries) return;
  }
}

// With identity maps, keystream byte 0x3C and data byte 0x51 give high nibble 3 ^ 5 = 6 and low
// nibble 0xC ^ 1 = 0xD, so 0x6D. Each data byte is read before its output byte is written, so
// `out` may be the same buffer as `data`.
void ApplyKeystream(const std::uint8_t* keystreamDecodeMaps, const std::uint8_t* outputEncodeMaps,
                    const std::uint8_t* keystream, const std::uint8_t* data, std::size_t count, std::uint8_t* out) {
  for (std::size_t m = 0; m < count; ++m) {
    const std::uint8_t s = keystream[m];
    const std::uint8_t d = data[m];
    const unsigned xHigh = PositionMap(keystreamDecodeMaps, 2 * m + 1)[s >> 4] ^ (d >> 4);
    const unsigned xLow = PositionMap(keystreamDecodeMaps, 2 * m)[s & 0xFu] ^ (d & 0xFu);
    const unsigned high = PositionMap(outputEncodeMaps, 2 * m + 1)[xHigh] & 0xFu;
    const unsigned low = PositionMap(outputEncodeMaps, 2 * m)[xLow] & 0xFu;
    out[m] = static_cast<std::uint8_t>(high << 4 | low);
  }
}

namespace {

void ApplyBlock(const std::uint8_t* workingCopy, const std::uint8_t* keystream, const std::uint8_t* data,
                std::size_t count, std::uint8_t* out) {
  ApplyKeystream(workingCopy + KeystreamDecodeMapsOffset, workingCopy + OutputEncodeMapsOffset, keystream, data,
                 count, out);
}

// Encrypts the blocks from `offset` to the end one at a time through EncryptBlock.
void EncryptOneByOne(const std::uint8_t* workingCopy, CounterSequence& counters, const std::uint8_t* data,
                     std::size_t length, std::size_t offset, std::uint8_t* out) {
  std::uint8_t counter[BlockSize];
  std::uint8_t keystream[BlockSize];
  // Declared after the buffers, the guards are destroyed first, while the buffers still exist.
  const ScopedWipe wipeCounter(counter);
  const ScopedWipe wipeKeystream(keystream);
  for (; offset < length; offset += BlockSize) {
    counters.Next(counter);
    EncryptBlock(workingCopy + ChainAreaOffset, workingCopy + WordMapAreaOffset, workingCopy + MiddleRoundKeysOffset,
                 counter, keystream);
    // The last block may be short: 20 bytes take a full block and then 4 bytes, and the other 12
    // keystream bytes are dropped.
    ApplyBlock(workingCopy, keystream, data + offset, std::min(BlockSize, length - offset), out + offset);
  }
}

}  // namespace

// Shares the counter stepping and the output maps with the portable path, so comparing the two
// exercises the interleaved block function but not those shared parts.
void EncryptBlocksPlain(const std::uint8_t* workingCopy, const std::uint8_t* data, std::size_t length,
                        std::uint8_t* out) {
  CounterSequence counters(workingCopy);
  EncryptOneByOne(workingCopy, counters, data, length, 0, out);
}

void EncryptBlocksFrom(const std::uint8_t* workingCopy, CounterSequence& counters, const std::uint8_t* data,
                       std::size_t length, std::size_t offset, std::uint8_t* out) {
  constexpr std::size_t GroupSize = InterleavedLanes * BlockSize;
  std::uint8_t counter[GroupSize];
  std::uint8_t keystream[GroupSize];
  const ScopedWipe wipeCounter(counter);
  const ScopedWipe wipeKeystream(keystream);
  // `offset` must not exceed `length`, or the unsigned difference wraps to a huge value.
  // `counters` must already stand at block offset / 16, since nothing here moves it forward.
  for (; length - offset >= GroupSize; offset += GroupSize) {
    for (std::size_t k = 0; k < InterleavedLanes; ++k) counters.Next(counter + BlockSize * k);
    EncryptBlocksInterleaved(workingCopy + ChainAreaOffset, workingCopy + WordMapAreaOffset,
                             workingCopy + MiddleRoundKeysOffset, counter, keystream);
    for (std::size_t k = 0; k < GroupSize; k += BlockSize) {
      ApplyBlock(workingCopy, keystream + k, data + offset + k, BlockSize, out + offset + k);
    }
  }
  EncryptOneByOne(workingCopy, counters, data, length, offset, out);  // the last, partial group
}

void EncryptBlocks(const std::uint8_t* workingCopy, const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
  CounterSequence counters(workingCopy);
  EncryptBlocksFrom(workingCopy, counters, data, length, 0, out);
}

}  // namespace sorvane
