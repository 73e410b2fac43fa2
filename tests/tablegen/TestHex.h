// Hex literals for test vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace sorvane::tablegen::testing {

// Turns exactly 2 * N lowercase hex digits into N bytes, high digit first: "1f" gives 1 << 4 | 15
// = 0x1f. A wrong length, an uppercase letter or a separator throws std::invalid_argument.
template <std::size_t N>
std::array<std::uint8_t, N> FromHex(std::string_view hex) {
  if (hex.size() != 2 * N) throw std::invalid_argument("test hex of the wrong length");
  auto digit = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    throw std::invalid_argument("bad test hex digit");
  };
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i)
    out[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  return out;
}

}  // namespace sorvane::tablegen::testing
