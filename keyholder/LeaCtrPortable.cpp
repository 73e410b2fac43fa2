// The portable path of plain LEA-128-CTR: four blocks at a time in plain
// 32-bit words, which compilers keep in registers (and vectorise where the
// baseline has vectors).
#include <bit>

#include "cipher/LittleEndian.h"
#include "keyholder/LeaLanes.h"
#include "keyholder/LeaPaths.h"

namespace sorvane::keyholder {
namespace {

constexpr std::size_t Lanes = 4;

// One round on the state (a, b, c, d) = (X0, X1, X2, X3) of every lane; the
// new state is (b, c, d, a).
inline void Round(const std::uint32_t* k, std::uint32_t (&a)[Lanes], std::uint32_t (&b)[Lanes],
                  std::uint32_t (&c)[Lanes], std::uint32_t (&d)[Lanes]) {
  for (std::size_t j = 0; j < Lanes; ++j) {
    d[j] = std::rotr((c[j] ^ k[3]) + (d[j] ^ k[1]), 3);
    c[j] = std::rotr((b[j] ^ k[2]) + (c[j] ^ k[1]), 5);
    b[j] = std::rotl((a[j] ^ k[0]) + (b[j] ^ k[1]), 9);
  }
}

// The keystream of up to four blocks from `counter`, XORed into `in`.
void Blocks(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
            std::size_t count) {
  std::uint32_t x0[Lanes], x1[Lanes], x2[Lanes], x3[Lanes];
  for (std::size_t j = 0; j < Lanes; ++j) CounterWords(counter, j, &x0[j], &x1[j], &x2[j], &x3[j]);
  for (std::size_t r = 0; r < LeaRounds; r += 4) {
    Round(schedule.words[r], x0, x1, x2, x3);
    Round(schedule.words[r + 1], x1, x2, x3, x0);
    Round(schedule.words[r + 2], x2, x3, x0, x1);
    Round(schedule.words[r + 3], x3, x0, x1, x2);
  }
  for (std::size_t j = 0; j < count; ++j) {
    const std::uint32_t words[4] = {x0[j], x1[j], x2[j], x3[j]};
    for (std::size_t w = 0; w < 4; ++w) {
      const std::size_t at = j * LeaBlockSize + 4 * w;
      Store32(out + at, Load32(in + at) ^ words[w]);
    }
  }
}

}  // namespace

void LeaCtrPortable(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t blocks) noexcept {
  for (std::size_t done = 0; done < blocks; done += Lanes, counter.Advance(Lanes)) {
    const std::size_t count = blocks - done < Lanes ? blocks - done : Lanes;
    Blocks(schedule, counter, in + done * LeaBlockSize, out + done * LeaBlockSize, count);
  }
}

}  // namespace sorvane::keyholder
