// The key holder's check of a table before handing it over: that the
// component accepts it and that it computes LEA-128-CTR under the key. It
// needs only the key, not the encodings the table was made with.
#pragma once

#include <optional>

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tablegen {

class RandomSource;

// Counter blocks from other starting counters that verification tries, beyond
// the table's own counter run (see TableEncryptionCheck).
inline constexpr std::size_t VerificationProbes = 4096;

// Passes when the table is long enough for the cipher, carries the signature,
// starts from `counter` if one is given, and gives LEA-128-CTR under `key`
// through the component's cipher and each of its paths: from its own initial
// counter for 64 KiB and a tail, and from VerificationProbes random counters.
// Throws TableVerificationError saying what is wrong otherwise. `random` draws
// the probe counters and the message; unpredictable ones are the better test.
void VerifyTable(const ByteVector& table, const Key& key, const std::optional<Block>& counter, RandomSource& random);

}  // namespace sorvane::tablegen
