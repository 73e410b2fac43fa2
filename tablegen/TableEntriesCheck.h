// The check of a made table against its own encodings: every byte that the
// cipher reads, read as the cipher reads it, computes what the encodings and
// round keys require. Parts of bytes that no step reads may hold anything.
#pragma once

#include <optional>
#include <string>

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableEncodings.h"

namespace sorvane::tablegen {

// Nothing when every read entry is right, else where the first wrong one is
// (its region and offset; never a value). `table` is at least WorkingCopySize
// bytes long.
std::optional<std::string> FindEntryFault(const ByteVector& table, const RoundKeys& roundKeys,
                                          const Block& initialCounter, const TableEncodings& encodings);

}  // namespace sorvane::tablegen
