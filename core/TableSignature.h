// Integrity signature of a cipher table: sixteen bytes at positions derived
// from the table's length alone must equal ExpectedSignature. Whoever makes
// tables uses these same constants to place the signature.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvane {

struct SignatureParameters {
  std::uint32_t basis;
  std::uint32_t tweak;
  std::uint32_t multiplier;
};

inline constexpr std::size_t SignatureLength = 16;
using SignaturePositions = std::array<std::uint32_t, SignatureLength>;

// Odd multiplier and non-zero basis keep the sixteen positions spread out.
inline constexpr SignatureParameters TableSignatureParameters{0x9E3779B9u, 0x5EC0A1E5u, 0x01000193u};

// Sixteen distinct bytes: two positions that coincide can never both match.
inline constexpr std::array<std::uint8_t, SignatureLength> ExpectedSignature{
    0x53, 0x6F, 0xB2, 0x7A, 0xE1, 0x4C, 0x0D, 0x98, 0x3B, 0xC6, 0x25, 0xF7, 0x81, 0x1E, 0xA4, 0x69};

// Positions 0 to 15 for a table of length `length` (at least 1); each is below length.
SignaturePositions ComputeSignaturePositions(std::uint32_t length, const SignatureParameters& parameters);

// True when the table carries ExpectedSignature. Reads sixteen bytes, allocates
// nothing, and compares without an early exit.
bool VerifyTableSignature(const std::uint8_t* table, std::uint32_t length);

}  // namespace sorvane
