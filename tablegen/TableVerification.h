// The key holder's check of a table before handing it over or decrypting
// with it: that the component accepts it and that it computes LEA-128-CTR
// under the key. It needs only the key, not the encodings the table was made
// with.
#pragma once

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tablegen {

class RandomSource;

// Counter blocks from other starting counters that verification tries, beyond
// the table's own counter run (see TableEncryptionCheck).
inline constexpr std::size_t VerificationProbes = 4096;

// Passes when the table is long enough for the cipher, carries the signature
// and gives LEA-128-CTR under `key` through the component's cipher and each
// of its paths: from its own initial counter for 64 KiB and a tail, and from
// VerificationProbes random counters. Gives the table's initial counter.
// Throws TableFormatError or TableKeyMismatchError saying what is wrong
// otherwise. `random` draws the probe counters and the message;
// unpredictable ones are the better test.
Block VerifyTable(const ByteVector& table, const Key& key, RandomSource& random);

// The initial counter that a table holds, plain; the table must be at least
// WorkingCopySize bytes long.
Block InitialCounterOf(const ByteVector& table);

}  // namespace sorvane::tablegen
