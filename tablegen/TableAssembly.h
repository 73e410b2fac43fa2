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

// Fills `table` (at least WorkingCopySize bytes long). When
// encodings.randomUnread is set, `random` draws every byte and nibble that no
// cipher step reads (the tail beyond the working copy included) and the spare
// high nibbles of the carries; otherwise they hold the identity recipe's plain
// values and the tail is left as it is.
void AssembleTable(const RoundKeys& roundKeys, const Block& initialCounter, const TableEncodings& encodings,
                   RandomSource* random, ByteVector& table);

}  // namespace sorvane::tablegen
