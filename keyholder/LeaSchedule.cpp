/*
 * Packs round keys and counter blocks into the form the paths read.
 */
#include "keyholder/LeaSchedule.h"

namespace sorvane::keyholder {

LeaSchedule MakeLeaSchedule(const LeaRoundKeys& roundKeys) noexcept {
  LeaSchedule schedule{};
  for (std::size_t r = 0; r < LeaRounds; ++r) {
    schedule.words[r][0] = roundKeys[r][0];
    schedule.words[r][1] = roundKeys[r][1];
    schedule.words[r][2] = roundKeys[r][2];
    // Word 4 moves to slot 3, which the rounds read as k[3].
    schedule.words[r][3] = roundKeys[r][4];
  }
  return schedule;
}

LeaCounter LoadLeaCounter(const std::uint8_t* block) noexcept {
  LeaCounter counter;
  for (std::size_t k = 0; k < 8; ++k) {
    // Byte 0 ends up topmost; a block ending in 1 after zeros gives low = 1.
    counter.high = counter.high << 8 | block[k];
    counter.low = counter.low << 8 | block[8 + k];
  }
  return counter;
}

}  // namespace sorvane::keyholder
