#include "tablegen/SignaturePlacement.h"

#include <stdexcept>

#include "cipher/TableLayout.h"
#include "core/KeyDataSource.h"
#include "core/TableSignature.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {
namespace {

constexpr std::size_t PlainRound19Slot = 5;
constexpr std::uint32_t LargestTableLength = KeyDataSource::MaxTableLength;

bool PositionsFit(const SignaturePositions& positions) {
  for (std::size_t k = 0; k < SignatureLength; ++k) {
    if (!IsUnreadByte(positions[k])) return false;
    for (std::size_t earlier = 0; earlier < k; ++earlier) {
      if (positions[earlier] == positions[k] && ExpectedSignature[earlier] != ExpectedSignature[k]) return false;
    }
  }
  return true;
}

}  // namespace

bool IsUnreadByte(std::size_t offset) {
  // The cipher reads only the working copy, and not its last 164 bytes.
  if (offset >= UnusedOffset) return true;
  if (offset >= SumTablesOffset && offset < SumTablesOffset + ChainRegionSize) {
    const std::size_t inRegion = offset - SumTablesOffset;
    const std::size_t slot = inRegion / ChainTableSize / WordsPerSlot;
    const std::size_t inTable = inRegion % ChainTableSize;
    // Round 19 adds in the clear: slot 5's sum tables are never read.
    if (slot == PlainRound19Slot) return true;
    // Step 0 starts with carry 0: the second bytes of step table 0 are never read.
    return inTable < StepTableSize && inTable % 2 == 1;
  }
  if (offset >= RotateTablesOffset && offset < RotateTablesOffset + ChainRegionSize) {
    // The maker writes every rotate-table byte with a carry of 0 modulo 4, so a
    // rotate walk only ever picks first bytes.
    return (offset - RotateTablesOffset) % 2 == 1;
  }
  return false;
}

std::uint32_t ChooseTableLength() {
  // The answer depends on compile-time constants only: search once.
  static const std::uint32_t chosen = [] {
    for (std::uint32_t length = WorkingCopySize;; ++length) {
      if (PositionsFit(ComputeSignaturePositions(length, TableSignatureParameters))) return length;
      if (length == LargestTableLength) break;
    }
    throw SignaturePlacementError("no table length leaves the signature on bytes the cipher never reads");
  }();
  return chosen;
}

void PlaceSignature(ByteVector& table) {
  if (table.empty() || table.size() > LargestTableLength) {
    throw std::invalid_argument("PlaceSignature: table length outside 1 to 2^31 - 1");
  }
  const SignaturePositions positions =
      ComputeSignaturePositions(static_cast<std::uint32_t>(table.size()), TableSignatureParameters);
  for (std::size_t k = 0; k < SignatureLength; ++k) table[positions[k]] = ExpectedSignature[k];
}

}  // namespace sorvane::tablegen
