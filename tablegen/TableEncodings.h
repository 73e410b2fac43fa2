// The nibble encodings of one cipher table: which bijection every encoded
// nibble is under, and how carries, unread bytes and keystream nibbles are
// disguised.
// Identity encodings and random encodings are the same structure, so one
// builder makes both kinds of table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cipher/TableLayout.h"

namespace sorvane::tablegen {

class RandomSource;

// A bijection on nibbles and its inverse: decode[encode[n]] == n.
struct NibbleCode {
  std::array<std::uint8_t, 16> encode;
  std::array<std::uint8_t, 16> decode;
};

using WordCode = std::array<NibbleCode, 8>;  // nibble i of a word
using StateCode = std::array<WordCode, 4>;   // words 0 to 3 of the state

inline constexpr std::size_t EncodedBoundaries = 5;

struct TableEncodings {
  // State entering rounds 0..4; entry 0 is also the counter's encoding.
  std::array<StateCode, EncodedBoundaries> early;
  // State entering rounds 20..23, then leaving round 23 (the keystream's encoding).
  std::array<StateCode, EncodedBoundaries> late;
  // Encoding of the sum between the sum table and the rotate table, per slot
  // and word. Slot 5 adds in the clear, so its codes are the identity.
  std::array<std::array<WordCode, WordsPerSlot>, SlotCount> sums;
  // DecodeSharedMap: decode maps an index to a plain nibble.
  NibbleCode shared;
  // XOR mask that the keystream maps put on each nibble position and the
  // output maps take off again.
  std::array<std::uint8_t, 32> keystreamMasks;
  // Whether what the cipher never reads (unread bytes, dropped carries, the
  // tail) and the spare high nibbles of carries are drawn at random (else they
  // hold the plain values of the identity recipe).
  bool randomUnread;
};

// Owns encodings and wipes them when they go.
struct EncodingsDeleter {
  void operator()(TableEncodings* encodings) const noexcept;
};
using EncodingsPtr = std::unique_ptr<TableEncodings, EncodingsDeleter>;

// Every map the identity, every mask zero, carries and unread bytes plain.
EncodingsPtr IdentityEncodings();

// Fresh random bijections everywhere the cipher allows them (see the .cpp
// for the constraints that tie some of them together).
EncodingsPtr RandomEncodings(RandomSource& random);

const NibbleCode& IdentityNibbleCode();

}  // namespace sorvane::tablegen
