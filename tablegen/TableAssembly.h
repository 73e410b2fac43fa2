// Writes every region of a cipher table from round keys, the initial counter
// and a set of encodings, so that the block function and counter mode, reading
// it as they do, compute LEA-128-CTR under those round keys.
#pragma once

#include <cstddef>

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableEncodings.h"

namespace sorvane::tablegen {

class RandomSource;

// Fills the first WorkingCopySize bytes of `table` (which must be at least that
// long); the rest is left as it is. `carryRandom` draws the disguise of the
// carries and is only used when encodings.randomCarries is set.
void AssembleTable(const RoundKeys& roundKeys, const Block& initialCounter, const TableEncodings& encodings,
                   RandomSource* carryRandom, ByteVector& table);

}  // namespace sorvane::tablegen
