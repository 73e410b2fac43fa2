// Reading whole inputs: key files, tables, data. Nothing read is left in
// memory that is released without being wiped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/ByteVector.h"

namespace sorvane::fileio {

struct InputFile {
  ByteVector bytes;
  // A regular file that its group or others may read.
  bool readableByOthers = false;
};

// Storage that an input is read into, grown as the input needs. Growing keeps
// the bytes held and leaves no copy of them where they were. Its owner wipes
// what it holds, also when a read fails part-way.
class InputStorage {
 public:
  virtual std::uint8_t* Data() noexcept = 0;
  virtual std::size_t Capacity() const noexcept = 0;
  // Room for at least `capacity` bytes in all; the first Capacity() keep their values.
  virtual void Grow(std::size_t capacity) = 0;
  // The first `size` bytes now hold input: what the owner has to wipe.
  virtual void Filled(std::size_t size) noexcept { (void)size; }

 protected:
  ~InputStorage() = default;
};

// What was read into an InputStorage: the count of bytes, from its start.
struct InputRead {
  std::size_t size = 0;
  bool readableByOthers = false;  // a regular file that its group or others may read
};

// Reads an input whole: a regular file by its length, anything else but a
// folder (a pipe, FIFO, terminal or device, /dev/stdin, <(...)) as a stream
// to its end, and so also a regular file whose length shows 0 (the files of
// /proc). A FIFO is opened without waiting for a writer: with none, it
// reads as empty. FileError naming the path when it cannot be opened or read,
// is a folder, or holds more than `maxSize` bytes (a stream is refused at the
// first byte beyond them, a regular file before it is read).
InputFile ReadInputFile(const std::filesystem::path& path, std::size_t maxSize, const char* what);

// The same for an open descriptor read as a stream; `name` is used in messages.
ByteVector ReadStream(int fd, std::size_t maxSize, const std::string& what, const std::string& name);

// The same two readings into `storage`: a regular file grows it once, to its
// length; a stream as it comes.
InputRead ReadInputFileInto(const std::filesystem::path& path, std::size_t maxSize, const char* what,
                            InputStorage& storage);
std::size_t ReadStreamInto(int fd, std::size_t maxSize, const std::string& what, const std::string& name,
                           InputStorage& storage);

// ReadInputFile's bytes only.
ByteVector ReadWholeFile(const std::filesystem::path& path, std::size_t maxSize, const char* what);

}  // namespace sorvane::fileio
