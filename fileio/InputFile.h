// Reading whole inputs: key files, tables, data. Nothing read is left in
// memory that is released without being wiped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/ByteVector.h"

namespace sorvane::fileio {

struct InputFile {
  ByteVector bytes;
  // A regular file that its group or others may read.
  bool readableByOthers = false;
};

// Reads an input whole: a regular file by its length, anything else but a
// folder (a pipe, FIFO, terminal or device, /dev/stdin, <(...)) as a stream
// to its end. A FIFO is opened without waiting for a writer: with none, it
// reads as empty. FileError naming the path when it cannot be opened or read,
// is a folder, or holds more than `maxSize` bytes (a stream is refused at the
// first byte beyond them, a regular file before it is read).
InputFile ReadInputFile(const std::filesystem::path& path, std::size_t maxSize, const char* what);

// The same for an open descriptor read as a stream; `name` is used in messages.
ByteVector ReadStream(int fd, std::size_t maxSize, const std::string& what, const std::string& name);

// ReadInputFile's bytes only.
ByteVector ReadWholeFile(const std::filesystem::path& path, std::size_t maxSize, const char* what);

}  // namespace sorvane::fileio
