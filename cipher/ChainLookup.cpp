/*
 * Computes sums and rotations of 32-bit words one nibble at a time. LookupSum and LookupRotate
 * pack two nibbles into each step's index, and ChainWalk follows the indices from the lowest
 * nibble up, handing each step's carry to the next.
 */
#include "cipher/ChainLookup.h"

#include "cipher/LittleEndian.h"
#include "cipher/TableLayout.h"

namespace sorvane {

std::uint32_t ChainWalk(const std::uint8_t* chainTable, const std::uint8_t (&j)[8]) {
  std::uint32_t z = 0;
  unsigned carry = 0;
  for (unsigned i = 0; i < ChainSteps; ++i) {
    const std::uint8_t* entry = chainTable + StepTableSize * i + 2u * j[i];
    const unsigned select = carry & 3u;
    // A carry of 2 or 3 yields nibble 0 and carry 0, keeping the read inside the two-byte entry. A
    // picked 0x1A gives nibble 0xA and carry 1.
    const unsigned picked = select < 2 ? entry[select] : 0u;
    z |= (picked & 0xFu) << (4 * i);
    carry = picked >> 4;
  }
  return z;
}

std::uint32_t LookupSum(const std::uint8_t* chainArea, unsigned slot, unsigned word, std::uint32_t x, std::uint32_t y) {
  std::uint8_t j[8];
  for (unsigned i = 0; i < 8; ++i) j[i] = static_cast<std::uint8_t>(Nibble(x, i) << 4 | Nibble(y, i));
  return ChainWalk(chainArea + SumTableInArea(slot, word), j);
}

std::uint32_t LookupRotate(const std::uint8_t* chainArea, unsigned slot, unsigned word, std::uint32_t v) {
  const unsigned d = RotateWindowOffset[word];
  std::uint8_t j[8];
  for (unsigned i = 0; i < 8; ++i) {
    j[i] = static_cast<std::uint8_t>(Nibble(v, (i + d + 1) % 8) << 4 | Nibble(v, (i + d) % 8));
  }
  return ChainWalk(chainArea + RotateTableInArea(slot, word), j);
}

}  // namespace sorvane
