/*
 * Picks encodings and a random source from the options, then builds a table and returns it only
 * once CheckTable has passed.
 */
#include "tablegen/TableMaker.h"

#include "cipher/SecureWipe.h"
#include "tablegen/RandomSource.h"
#include "tablegen/TableBuilder.h"
#include "tablegen/TableEncodings.h"
#include "tablegen/TableSelfCheck.h"

namespace sorvane::tablegen {
namespace {

ByteVector BuildAndCheck(const Key& key, const Block& initialCounter, const TableEncodings& encodings,
                         RandomSource* random) {
  ByteVector table = BuildTable(key, initialCounter, encodings, random);
  try {
    CheckTable(table, key, initialCounter, encodings);
  } catch (...) {
    // The rejected table still holds key material, so it is wiped before the error travels on.
    SecureWipe(table.data(), table.size());
    throw;
  }
  return table;
}

ByteVector BuildRandomTable(const Key& key, const Block& initialCounter, RandomSource& random) {
  // Encodings are drawn before the unread bytes, from the same source; a seed repeats a table only
  // while this order stays.
  const EncodingsPtr encodings = RandomEncodings(random);
  return BuildAndCheck(key, initialCounter, *encodings, &random);
}

}  // namespace

ByteVector MakeTable(const Key& key, const Block& initialCounter, const TableOptions& options) {
  if (options.encodings == TableOptions::Encodings::Identity) {
    // A null source will do because identity encodings leave randomUnread false. A seed given with
    // them is ignored.
    return BuildAndCheck(key, initialCounter, *IdentityEncodings(), nullptr);
  }
  if (options.seed) {
    SeededRandomSource random(*options.seed);
    return BuildRandomTable(key, initialCounter, random);
  }
  SystemRandomSource random;
  return BuildRandomTable(key, initialCounter, random);
}

}  // namespace sorvane::tablegen
