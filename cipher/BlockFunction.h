// The block function: one LEA-128 encryption read through the table's
// encodings. Rounds 0-3 and 20-23 are table rounds on encoded words, round 4
// leaves the encoded domain, rounds 5-18 are plain, round 19 enters it again.
#pragma once

#include <bit>
#include <cstdint>

#include "cipher/LittleEndian.h"

namespace sorvane {

struct BlockState {
  std::uint32_t s[4];
};

// Enciphers one 16-byte block. chainArea, wordMapArea and roundKeys are the
// working copy at offsets 2048, 247808 and 248080. The whole input is read
// before any output byte is written, so `in` may equal `out`. Every read stays
// inside the working copy whatever the table holds.
void EncryptBlock(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, const std::uint8_t* roundKeys,
                  const std::uint8_t* in, std::uint8_t* out);

// Rounds 0-3 (slot = round) and 20-23 (slot = round - 14).
void TableRound(const std::uint8_t* chainArea, unsigned slot, BlockState& state);
// Round 4: slot 4, and the new word 3 through DecodeWordMaps and DecodeSharedMap.
void DecodingRound(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, BlockState& state);
// Rounds 5-18: LEA's round function with the six plain words of `record`.
// Inline, so that the interleaved path's lanes run it without a call each.
inline void PlainRound(const std::uint8_t* record, BlockState& state) {
  const BlockState old = state;
  state.s[0] = std::rotl((old.s[0] ^ Load32(record)) + (old.s[1] ^ Load32(record + 4)), 9);
  state.s[1] = std::rotr((old.s[1] ^ Load32(record + 8)) + (old.s[2] ^ Load32(record + 12)), 5);
  state.s[2] = std::rotr((old.s[2] ^ Load32(record + 16)) + (old.s[3] ^ Load32(record + 20)), 3);
  state.s[3] = old.s[0];
}
// Round 19: plain sums with `record` (record 14), slot 5's rotate tables, and
// the new word 3 through EncodeWordMaps.
void EncodingRound(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, const std::uint8_t* record,
                   BlockState& state);

}  // namespace sorvane
