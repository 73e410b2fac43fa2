// The fast path of counter mode: several consecutive counter blocks go through
// the block function together, round by round, so that their independent
// chain walks overlap in the processor. Gives exactly the result of
// EncryptBlock on each block, for every table, well-formed or not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane {

inline constexpr std::size_t InterleavedLanes = 8;

// Enciphers InterleavedLanes blocks of 16 bytes each; `in` and `out` hold them
// one after another. Areas as for EncryptBlock.
void EncryptBlocksInterleaved(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea,
                              const std::uint8_t* roundKeys, const std::uint8_t* in, std::uint8_t* out);

}  // namespace sorvane
