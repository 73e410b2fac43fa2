/*
 * Expands the key, has AssembleTable fill a zeroed table, and signs it last, once the other bytes
 * are final; if assembly throws, the round keys and the half-filled table are wiped first.
 */
#include "tablegen/TableBuilder.h"

#include "cipher/SecureWipe.h"
#include "tablegen/SignaturePlacement.h"
#include "tablegen/TableAssembly.h"

namespace sorvane::tablegen {

ByteVector BuildTable(const Key& key, const Block& initialCounter, const TableEncodings& encodings,
                      RandomSource* random) {
  ByteVector table(ChooseTableLength(), 0);
  RoundKeys roundKeys = LeaKeySchedule(key);
  try {
    AssembleTable(roundKeys, initialCounter, encodings, random, table);
  } catch (...) {
    SecureWipeObject(roundKeys);
    SecureWipe(table.data(), table.size());
    throw;
  }
  SecureWipeObject(roundKeys);
  PlaceSignature(table);
  return table;
}

}  // namespace sorvane::tablegen
