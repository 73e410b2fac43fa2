#include "tablegen/TableSelfCheck.h"

#include "cipher/SecureWipe.h"
#include "cipher/TableLayout.h"
#include "core/KeyDataSource.h"
#include "core/TableSignature.h"
#include "tablegen/RandomSource.h"
#include "tablegen/TableEncryptionCheck.h"
#include "tablegen/TableEntriesCheck.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {
namespace {

// The message and probe counters need no secrecy; a fixed stream makes a
// failing check repeat exactly.
constexpr std::uint64_t CheckStreamSeed = 0x5e1fc4ec;
// Every read entry is checked one by one already: a few probes serve as a
// second opinion that needs no encodings.
constexpr std::size_t SelfCheckProbes = 256;

}  // namespace

void CheckTable(const ByteVector& table, const Key& key, const Block& initialCounter,
                const TableEncodings& encodings) {
  if (table.empty() || table.size() > KeyDataSource::MaxTableLength) {
    throw TableSelfCheckError("the table's length is outside what the component accepts");
  }
  if (!VerifyTableSignature(table.data(), static_cast<std::uint32_t>(table.size()))) {
    throw TableSelfCheckError("the table does not carry the integrity signature");
  }
  if (table.size() < WorkingCopySize) throw TableSelfCheckError("the table is shorter than the cipher reads");
  RoundKeys roundKeys = LeaKeySchedule(key);
  const ScopedWipe wipeRoundKeys(roundKeys);
  if (auto fault = FindEntryFault(table, roundKeys, initialCounter, encodings)) {
    throw TableSelfCheckError("the table does not compute what its encodings require: " + *fault);
  }
  SeededRandomSource stream(CheckStreamSeed);
  if (auto fault = FindEncryptionFault(table, key, stream, SelfCheckProbes)) {
    throw TableSelfCheckError("the table does not compute LEA-128-CTR under its key: " + *fault);
  }
}

}  // namespace sorvane::tablegen
