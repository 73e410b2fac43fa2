// Plain LEA-128 and counter mode: the oracle that tables are checked against,
// and the source of the round keys that the table maker bakes into tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/ByteVector.h"

namespace sorvane::tablegen {

using Key = std::array<std::uint8_t, 16>;
using Block = std::array<std::uint8_t, 16>;

inline constexpr std::size_t LeaRounds = 24;
using RoundKey = std::array<std::uint32_t, 6>;
using RoundKeys = std::array<RoundKey, LeaRounds>;

// The LEA-128 key schedule: round key i is (T0, T1, T2, T1, T3, T1) after step i.
RoundKeys LeaKeySchedule(const Key& key);

// One LEA-128 encryption under expanded round keys.
Block LeaEncryptBlock(const RoundKeys& roundKeys, const Block& plaintext);

// LEA-128-CTR: block b of the keystream encrypts counter + b (the whole block a
// big-endian 128-bit number, wrapping modulo 2^128). The result is as long as
// the data; the round keys are wiped before returning.
ByteVector ReferenceCtrEncrypt(const Key& key, const Block& counter, const ByteVector& data);

// Adds one to a 128-bit big-endian counter, wrapping modulo 2^128.
void IncrementBigEndian(Block& counter);

}  // namespace sorvane::tablegen
