// Placing the integrity signature where it changes no result: the maker picks
// the table length so that all sixteen signature positions fall on bytes that
// no cipher step reads in the tables it builds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ByteVector.h"

namespace sorvane::tablegen {

// Whether no cipher step ever reads the byte at `offset` of a table made by
// this maker, whatever the key, encodings, counter and data.
bool IsUnreadByte(std::size_t offset);

// The smallest length of at least WorkingCopySize whose sixteen signature
// positions all fall on unread bytes and never ask one byte for two different
// values. Throws SignaturePlacementError if no length below 2^31 qualifies.
std::uint32_t ChooseTableLength();

// Writes ExpectedSignature at the positions for the table's length.
void PlaceSignature(ByteVector& table);

}  // namespace sorvane::tablegen
