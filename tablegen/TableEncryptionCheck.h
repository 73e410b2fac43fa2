// The check of a table by what it computes, needing only the key: through the
// component's cipher and through each of the cipher's paths, the table must
// give exactly LEA-128-CTR under the key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cipher/TableLayout.h"
#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tablegen {

class RandomSource;

// From the table's own initial counter: 64 KiB and a tail of 37 blocks and 5
// bytes, so that every path fills many of its groups and ends on a partial
// block.
inline constexpr std::size_t CheckedMessageLength = 65536 + 37 * BlockSize + 5;

// Nothing when the table computes LEA-128-CTR under `key` on the message above
// and on `probes` other starting counters, two consecutive blocks each; else
// what differs (a path and a block number; never a value). Random probe
// counters reach table entries that the table's own counter run cannot (its
// first rounds see the same high counter words throughout), and half of them
// end in FF bytes, which takes the increment through every byte. `random`
// draws the message and the probe counters. The table must be at least
// WorkingCopySize bytes long.
std::optional<std::string> FindEncryptionFault(const ByteVector& table, const Key& key, RandomSource& random,
                                               std::size_t probes);

}  // namespace sorvane::tablegen
