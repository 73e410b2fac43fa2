// Test tables that carry the expected signature at the positions of their length.
#pragma once

#include <cstdint>
#include <optional>

#include "core/ByteVector.h"
#include "core/TableSignature.h"

namespace sorvane::test {

// A table of `length` bytes of `fill` with the signature written in, or
// nothing when two positions of that length ask for different bytes.
inline std::optional<ByteVector> MakeSignedTable(std::uint32_t length, std::uint8_t fill) {
  ByteVector table(length, fill);
  const SignaturePositions positions = ComputeSignaturePositions(length, TableSignatureParameters);
  for (std::size_t k = 0; k < SignatureLength; ++k) table[positions[k]] = ExpectedSignature[k];
  for (std::size_t k = 0; k < SignatureLength; ++k) {
    if (table[positions[k]] != ExpectedSignature[k]) return std::nullopt;
  }
  return table;
}

// The smallest length from `from` on whose sixteen positions are all distinct.
inline std::uint32_t SignableLength(std::uint32_t from) {
  for (std::uint32_t length = from;; ++length) {
    if (MakeSignedTable(length, 0)) return length;
  }
}

}  // namespace sorvane::test
