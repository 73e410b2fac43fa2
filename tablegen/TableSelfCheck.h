// The guard before a made table leaves the maker. It passes only a table that
// the component accepts, whose every read entry computes what the maker's
// encodings require, and that gives LEA-128-CTR under the key through the
// component's cipher and each of its paths (see TableEncryptionCheck).
#pragma once

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableEncodings.h"

namespace sorvane::tablegen {

// Throws TableSelfCheckError, naming what failed, if the table does not pass.
void CheckTable(const ByteVector& table, const Key& key, const Block& initialCounter,
                const TableEncodings& encodings);

}  // namespace sorvane::tablegen
