/*
 * Checks length, signature, starting counter and encryption in that order, throwing at the first
 * failure. The order matters, since later steps rely on the length bounds set by the earlier ones.
 */
#include "tablegen/TableVerification.h"

#include <algorithm>
#include <string>

#include "cipher/TableLayout.h"
#include "core/KeyDataSource.h"
#include "core/TableSignature.h"
#include "tablegen/TableEncryptionCheck.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {
namespace {

// Writes the high nibble first, so byte 0x3A becomes "3a" and the text is twice as long as the
// input.
std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t k = 0; k < size; ++k) {
    text += digits[bytes[k] >> 4];
    text += digits[bytes[k] & 0xF];
  }
  return text;
}

}  // namespace

void VerifyTable(const ByteVector& table, const Key& key, const std::optional<Block>& counter, RandomSource& random) {
  if (table.size() > KeyDataSource::MaxTableLength) {
    throw TableVerificationError("the table is longer than the component accepts");
  }
  if (table.size() < WorkingCopySize) {
    throw TableVerificationError("the table is " + std::to_string(table.size()) + " bytes long, shorter than the " +
                                 std::to_string(WorkingCopySize) + " bytes the cipher reads");
  }
  // The upper length check above keeps this cast from cutting the size down to 32 bits wrongly.
  if (!VerifyTableSignature(table.data(), static_cast<std::uint32_t>(table.size()))) {
    throw TableVerificationError("the table does not carry the signature for its length (truncated or not a table)");
  }
  // Points into the table itself, which is known by now to be long enough to hold the counter.
  const std::uint8_t* initialCounter = table.data() + InitialCounterOffset;
  if (counter && !std::equal(counter->begin(), counter->end(), initialCounter)) {
    // The initial counter is stored plain and is no secret.
    throw TableVerificationError("the table's initial counter is " + Hex(initialCounter, BlockSize) +
                                 ", not the one given");
  }
  // Runs even when no counter was given, since it takes the starting counter from the table.
  if (auto fault = FindEncryptionFault(table, key, random, VerificationProbes)) {
    throw TableVerificationError("the table does not compute LEA-128-CTR under this key: " + *fault);
  }
}

}  // namespace sorvane::tablegen
