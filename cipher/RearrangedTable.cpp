/*
 * Rounds a caller's byte buffer up to the alignment that the vector path's aligned loads and
 * stores need.
 */
#include "cipher/RearrangedTable.h"

#include <cstdint>

namespace sorvane {

VectorScratch* AlignedVectorScratch(std::uint8_t* scratch) noexcept {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(scratch);
  // With 32-byte alignment, 0x1009 becomes 0x1020 and 0x1020 stays; the shift never exceeds 31
  // bytes, within VectorScratchSize's spare room.
  const std::uintptr_t aligned = (address + alignof(VectorScratch) - 1) & ~(std::uintptr_t{alignof(VectorScratch)} - 1);
  return reinterpret_cast<VectorScratch*>(scratch + (aligned - address));
}

}  // namespace sorvane
