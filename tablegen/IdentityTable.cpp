/*
 * Gets the table from the general MakeTable by passing identity encodings and an empty second
 * option.
 */
#include "tablegen/IdentityTable.h"

#include "tablegen/TableMaker.h"

namespace sorvane::tablegen {

ByteVector MakeIdentityTable(const Key& key, const Block& initialCounter) {
  return MakeTable(key, initialCounter, TableOptions{TableOptions::Encodings::Identity, std::nullopt});
}

}  // namespace sorvane::tablegen
