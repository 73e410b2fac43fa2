#include "tablegen/IdentityTable.h"

#include "tablegen/TableBuilder.h"

namespace sorvane::tablegen {

ByteVector MakeIdentityTable(const Key& key, const Block& initialCounter) {
  return BuildTable(key, initialCounter, *IdentityEncodings(), nullptr);
}

}  // namespace sorvane::tablegen
