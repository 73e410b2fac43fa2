// From a key, a counter and encodings to a finished cipher table: round keys,
// every region, the length that keeps the signature on unread bytes, and the
// signature itself. `random` fills what the cipher never reads (see
// AssembleTable). No check of the result; see TableSelfCheck for that.
#pragma once

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableEncodings.h"

namespace sorvane::tablegen {

class RandomSource;

ByteVector BuildTable(const Key& key, const Block& initialCounter, const TableEncodings& encodings,
                      RandomSource* random);

}  // namespace sorvane::tablegen
