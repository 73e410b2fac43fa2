// Counter mode over the table's encodings: the counter block lives encoded,
// each keystream block comes from EncryptBlock, and each ciphertext nibble is
// made from a keystream nibble and a data nibble through the table's maps.
// Read through identity maps this is counter mode with the whole block as a
// 128-bit big-endian counter. Nibble position p of a block is the low nibble of
// byte p/2 for even p and the high nibble of byte p/2 for odd p.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane {

class CounterSequence;

// Replaces each nibble of the plain 16-byte `block` by its CounterEncodeMaps entry.
void EncodeCounter(std::uint8_t* block, const std::uint8_t* counterEncodeMaps);

// Adds one to the encoded counter: byte 15 first, decoding and re-encoding only
// the bytes the carry reaches; all sixteen FF bytes wrap to zero.
void IncrementCounter(std::uint8_t* block, const std::uint8_t* counterEncodeMaps, const std::uint8_t* counterDecodeMaps);

// One byte of IncrementCounter: byte k of an encoded counter, `encoded`,
// decoded, plus one, encoded again. Sets `carries` when the sum is 0 mod 256,
// so that the increment goes on to byte k - 1.
std::uint8_t IncrementCounterByte(std::size_t k, std::uint8_t encoded, const std::uint8_t* counterEncodeMaps,
                                  const std::uint8_t* counterDecodeMaps, bool& carries);

// IncrementCounter on a block held as two 64-bit halves, bytes 0-7 in `low`
// and 8-15 in `high`, each little-endian: the same result, computed in
// registers, so that a block written from them is stored whole.
void IncrementCounterHalves(std::uint64_t& low, std::uint64_t& high, const std::uint8_t* counterEncodeMaps,
                            const std::uint8_t* counterDecodeMaps);

// Writes `count` (1 to 16) ciphertext bytes from the keystream block and data.
// A KeystreamDecodeMaps entry is used whole, so an OutputEncodeMaps read lands
// at most 255 bytes past its map's start, inside the working copy.
void ApplyKeystream(const std::uint8_t* keystreamDecodeMaps, const std::uint8_t* outputEncodeMaps,
                    const std::uint8_t* keystream, const std::uint8_t* data, std::size_t count, std::uint8_t* out);

// The portable path: encrypts `length` bytes of `data` into `out` under
// `workingCopy`, whose InitialCounter region already holds the encoded
// counter. Blocks are done in order on the calling thread, groups of
// consecutive blocks interleaved; nothing is allocated.
void EncryptBlocks(const std::uint8_t* workingCopy, const std::uint8_t* data, std::size_t length, std::uint8_t* out);

// The portable path from byte `offset` (a multiple of 16) to the end, the
// counters continuing from `counters`: the tail behind the vector path.
void EncryptBlocksFrom(const std::uint8_t* workingCopy, CounterSequence& counters, const std::uint8_t* data,
                       std::size_t length, std::size_t offset, std::uint8_t* out);

// The same result one block at a time through EncryptBlock: the plain path
// that the fast one is tested against.
void EncryptBlocksPlain(const std::uint8_t* workingCopy, const std::uint8_t* data, std::size_t length,
                        std::uint8_t* out);

}  // namespace sorvane
