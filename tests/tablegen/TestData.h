// Random keys, counters and messages for the table maker's tests, from a seed.
#pragma once

#include <cstdint>
#include <random>

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tablegen::testing {

// Draws every value from one seeded 64-bit Mersenne Twister, so a result depends on the seed and
// on all draws made before it: adding or reordering calls changes the later data.
class TestData {
 public:
  explicit TestData(std::uint64_t seed) : rng_(seed) {}

  template <typename Bytes>
  Bytes Random() {
    Bytes out{};
    for (auto& b : out) b = Byte();
    return out;
  }
  Key RandomKey() { return Random<Key>(); }
  Block RandomBlock() { return Random<Block>(); }
  ByteVector RandomBytes(std::size_t size) {
    ByteVector out(size);
    for (auto& b : out) b = Byte();
    return out;
  }
  // Both ends are included, so an index into `size` items needs `size - 1` as `high`; `low` must
  // not exceed `high`.
  std::size_t Between(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(rng_()); }

 private:
  std::mt19937_64 rng_;
};

}  // namespace sorvane::tablegen::testing
