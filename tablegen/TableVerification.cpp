#include "tablegen/TableVerification.h"

#include <algorithm>
#include <string>

#include "cipher/TableLayout.h"
#include "core/KeyDataSource.h"
#include "core/TableSignature.h"
#include "tablegen/TableEncryptionCheck.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {

Block InitialCounterOf(const ByteVector& table) {
  Block counter{};
  std::copy_n(table.begin() + InitialCounterOffset, BlockSize, counter.begin());
  return counter;
}

Block VerifyTable(const ByteVector& table, const Key& key, RandomSource& random) {
  if (table.size() > KeyDataSource::MaxTableLength) {
    throw TableFormatError("the table is longer than the component accepts");
  }
  if (table.size() < WorkingCopySize) {
    throw TableFormatError("the table is " + std::to_string(table.size()) + " bytes long, shorter than the " +
                           std::to_string(WorkingCopySize) + " bytes the cipher reads");
  }
  if (!VerifyTableSignature(table.data(), static_cast<std::uint32_t>(table.size()))) {
    throw TableFormatError("the table does not carry the signature for its length (truncated or not a table)");
  }
  if (auto fault = FindEncryptionFault(table, key, random, VerificationProbes)) {
    throw TableKeyMismatchError("the table does not compute LEA-128-CTR under this key: " + *fault);
  }
  return InitialCounterOf(table);
}

}  // namespace sorvane::tablegen
