// The new word 3 of rounds 4 and 19: the old word 0 copied nibble by nibble
// through nibble maps. Shared by the plain and the interleaved block paths.
#pragma once

#include <cstdint>

#include "cipher/LittleEndian.h"
#include "cipher/TableLayout.h"

namespace sorvane {

// Round 4: DecodeWordMaps map i, used whole, indexes DecodeSharedMap. The
// index reaches at most 255 bytes past DecodeSharedMap, inside MiddleRoundKeys.
inline std::uint32_t DecodeWordThree(const std::uint8_t* wordMapArea, std::uint32_t old0) {
  const std::uint8_t* shared = wordMapArea + DecodeSharedMapInArea;
  std::uint32_t word3 = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const std::uint8_t e = wordMapArea[NibbleMapSize * i + Nibble(old0, i)];
    word3 |= static_cast<std::uint32_t>(shared[e] & 0xFu) << (4 * i);
  }
  return word3;
}

// Round 19: EncodeWordMaps map i takes nibble i into round 20's encoding.
inline std::uint32_t EncodeWordThree(const std::uint8_t* wordMapArea, std::uint32_t old0) {
  const std::uint8_t* encodeMaps = wordMapArea + EncodeWordMapsInArea;
  std::uint32_t word3 = 0;
  for (unsigned i = 0; i < 8; ++i) {
    word3 |= static_cast<std::uint32_t>(encodeMaps[NibbleMapSize * i + Nibble(old0, i)] & 0xFu) << (4 * i);
  }
  return word3;
}

}  // namespace sorvane
