// A cipher table with every encoding the identity: the plain LEA-128 tables of
// a key, readable by eye and handy in tests. As secret as the key itself.
#pragma once

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tablegen {

ByteVector MakeIdentityTable(const Key& key, const Block& initialCounter);

}  // namespace sorvane::tablegen
