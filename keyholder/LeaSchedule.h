// Plain LEA-128 in counter mode on vector paths: the round keys as the paths
// read them and the 128-bit counter they count from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvane::keyholder {

inline constexpr std::size_t LeaBlockSize = 16;
inline constexpr std::size_t LeaRounds = 24;

// The key schedule's 24 round keys of six words each, as tablegen's
// LeaKeySchedule gives them.
using LeaRoundKeys = std::array<std::array<std::uint32_t, 6>, LeaRounds>;

// Per round the four distinct words of its key: RK[0], RK[1] (which RK[3]
// and RK[5] repeat), RK[2] and RK[4].
struct LeaSchedule {
  alignas(64) std::uint32_t words[LeaRounds][4];
};

LeaSchedule MakeLeaSchedule(const LeaRoundKeys& roundKeys) noexcept;

// A counter block as one big-endian 128-bit number, in two halves.
struct LeaCounter {
  std::uint64_t high = 0;  // bytes 0 to 7
  std::uint64_t low = 0;   // bytes 8 to 15

  // Adds `blocks`, wrapping modulo 2^128.
  void Advance(std::uint64_t blocks) noexcept {
    const std::uint64_t before = low;
    low += blocks;
    if (low < before) ++high;
  }
};

LeaCounter LoadLeaCounter(const std::uint8_t* block) noexcept;

}  // namespace sorvane::keyholder
