// Hex literals for test vectors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::test {

// Turns successive pairs of hex digits into bytes in text order, so "0f1e..." starts 0x0f, 0x1e;
// digits past the 32nd are ignored.
inline std::array<std::uint8_t, 16> Block16(std::string_view hex) {
  std::array<std::uint8_t, 16> b{};
  for (std::size_t k = 0; k < 16; ++k) {
    b[k] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * k, 2)), nullptr, 16));
  }
  return b;
}

}  // namespace sorvane::test
