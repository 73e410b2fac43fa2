// Which encodings each chain-table slot works between: the codes of the state
// words entering its round, of its intermediate sums, and of the words leaving
// it. Shared by the assembly of a table and by the check of its entries.
#pragma once

#include <cstddef>

#include "tablegen/TableEncodings.h"

namespace sorvane::tablegen {

inline constexpr std::size_t DecodingSlot = 4;      // round 4 leaves the encoded domain
inline constexpr std::size_t PlainRound19Slot = 5;  // round 19 adds in the clear; its sum tables are never read

// LEA round computed by each slot: 0-4, 19, 20-23.
constexpr std::size_t RoundOfSlot(std::size_t slot) {
  if (slot <= DecodingSlot) return slot;
  if (slot == PlainRound19Slot) return 19;
  return slot + 14;
}

// Nibble pair window and shift of each word's rotate table: output nibble i of
// the rotated word is bits `shift`..`shift`+3 of the byte formed by nibbles
// (i+d+1, i+d) of the sum. ROL 9, ROR 5 and ROR 3.
inline constexpr std::size_t RotateWindow[WordsPerSlot] = {5, 1, 0};
inline constexpr unsigned RotateShift[WordsPerSlot] = {3, 1, 3};

struct SlotCodes {
  const WordCode* in[4];             // state words entering the slot's round
  const WordCode* sum[WordsPerSlot]; // sums between sum table and rotate table
  const WordCode* out[WordsPerSlot]; // new words 0-2 leaving it
};

// Plain words are under the identity code: the output of slot 4, the input
// and the sums of slot 5.
SlotCodes CodesOfSlot(const TableEncodings& encodings, std::size_t slot);

const WordCode& PlainWord();

}  // namespace sorvane::tablegen
