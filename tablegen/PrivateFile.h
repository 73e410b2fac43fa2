// Files that hold key material or private data: readable and writable by their
// owner only, and never seen half-written.
#pragma once

#include <cstddef>
#include <filesystem>

#include "core/ByteVector.h"

namespace sorvane::tablegen {

enum class Overwrite { Refuse, Replace };

// Writes `bytes` to `path` with mode 0600. They go to a new temporary file in
// the same folder, are flushed to disk, and the file is then moved into place:
// a reader sees the old file or the whole new one, never part of one. A
// symbolic link at `path` is replaced, not followed. With Overwrite::Refuse an
// existing `path` is left alone and the write fails. Refuses a path that names
// a folder. On any failure (FileError) the temporary file is removed and an
// existing file at `path` is left as it was. `what` names the file in messages.
void WritePrivateFile(const std::filesystem::path& path, const ByteVector& bytes, Overwrite overwrite,
                      const char* what);

// Reads a whole regular file of at most `maxSize` bytes. FileError if it
// cannot be opened or read, is not a regular file, or is longer.
ByteVector ReadWholeFile(const std::filesystem::path& path, std::size_t maxSize, const char* what);

}  // namespace sorvane::tablegen
