// Reproducible test bytes: the same seed gives the same bytes on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "core/ByteVector.h"

namespace sorvane::test {

inline ByteVector RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  ByteVector bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(engine());
  return bytes;
}

}  // namespace sorvane::test
