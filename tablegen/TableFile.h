// Table files: the raw table bytes and nothing else. A table is key material,
// so its file is readable and writable by its owner only.
#pragma once

#include <filesystem>

#include "core/ByteVector.h"

namespace sorvane::tablegen {

// Writes `table` as a private file (mode 0600) that appears whole or not at
// all, as WritePrivateFile does. Refuses (fileio::FileError) an empty table.
void WriteTableFile(const std::filesystem::path& path, const ByteVector& table);

// Reads a whole table file, or a stream such as a pipe. Throws fileio::FileError if it
// cannot be opened or read, is a folder, is empty, or is longer than
// 2^31 - 1 bytes.
ByteVector ReadTableFile(const std::filesystem::path& path);

}  // namespace sorvane::tablegen
