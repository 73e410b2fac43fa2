// Table files: the raw table bytes and nothing else. A table is key material,
// so its file is readable and writable by its owner only.
#pragma once

#include <filesystem>

#include "core/ByteVector.h"

namespace sorvane::tablegen {

// Writes `table` to `path` with mode 0600. The bytes go to a new temporary file
// in the same folder, are flushed to disk, and the file is then renamed onto
// `path`: a reader sees the old file or the whole new one, never part of one.
// A symbolic link at `path` is replaced, not followed. Refuses (FileError)
// an empty table and a path that names a folder; on any failure the temporary
// file is removed and an existing file at `path` is left as it was.
void WriteTableFile(const std::filesystem::path& path, const ByteVector& table);

// Reads a whole table file. Throws FileError if it cannot be opened or
// read, is not a regular file, is empty, or is longer than 2^31 - 1 bytes.
ByteVector ReadTableFile(const std::filesystem::path& path);

}  // namespace sorvane::tablegen
