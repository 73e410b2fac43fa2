// The table maker: from a 128-bit key and an initial counter, a cipher table
// that the component accepts and with which it computes exactly LEA-128-CTR
// under that key and counter. The table holds the plain round keys of rounds 5
// to 19, from which the whole key follows: treat it as the key itself.
#pragma once

#include <cstdint>
#include <optional>

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tablegen {

struct TableOptions {
  enum class Encodings { Random, Identity } encodings = Encodings::Random;
  // Random encodings come from this seed when given (reproducible, for tests
  // only), else from the system's secure random source. Identity tables use no
  // randomness.
  std::optional<std::uint64_t> seed;
};

// Builds, checks (CheckTable of TableSelfCheck.h) and returns a table. Its
// length is the smallest one of at least WorkingCopySize that keeps the
// signature on unread bytes. Random tables draw every byte that no cipher step
// reads from the same source as their encodings. Throws TableSelfCheckError if
// the built table fails its check and RandomSourceError if the system's random
// source fails.
ByteVector MakeTable(const Key& key, const Block& initialCounter, const TableOptions& options = {});

}  // namespace sorvane::tablegen
