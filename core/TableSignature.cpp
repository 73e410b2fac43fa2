/*
 * Checks a table's signature by deriving sixteen positions from its length and comparing the bytes
 * found there with ExpectedSignature.
 */
#include "core/TableSignature.h"

namespace sorvane {

SignaturePositions ComputeSignaturePositions(std::uint32_t length, const SignatureParameters& parameters) {
  std::uint32_t h = parameters.basis;
  // Folds the tweak in byte by byte, lowest first: 0x5EC0A1E5 goes in as E5, A1, C0, 5E.
  for (unsigned shift = 0; shift < 32; shift += 8) {
    h = (h ^ ((parameters.tweak >> shift) & 0xFFu)) * parameters.multiplier;
  }
  SignaturePositions positions{};
  for (std::uint32_t k = 0; k < SignatureLength; ++k) {
    // The products wrap modulo 2^32; a length of 0 would divide by zero here.
    positions[k] = (((k * parameters.basis) ^ h) * parameters.multiplier) % length;
  }
  return positions;
}

bool VerifyTableSignature(const std::uint8_t* table, std::uint32_t length) {
  const SignaturePositions positions = ComputeSignaturePositions(length, TableSignatureParameters);
  std::uint8_t read[SignatureLength];
  for (std::size_t k = 0; k < SignatureLength; ++k) read[k] = table[positions[k]];
  std::uint8_t difference = 0;
  for (std::size_t k = 0; k < SignatureLength; ++k) difference |= static_cast<std::uint8_t>(read[k] ^ ExpectedSignature[k]);
  return difference == 0;
}

}  // namespace sorvane
