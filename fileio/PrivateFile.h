// Files that hold key material or private data: readable and writable by their
// owner only, never seen half-written, and never left behind by a failure or
// an interrupted run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/ByteVector.h"

namespace sorvane::fileio {

enum class Overwrite { Refuse, Replace };

// Writes `bytes` to `path`.
//
// A new path, or an existing regular file, becomes a private file (mode 0600)
// that appears whole or not at all: the bytes go to an unnamed file in the
// same folder, are flushed to disk, and only then get their name. An existing
// file is replaced by a rename, from a short hidden temporary name that the
// complete file has only between that link and the rename. Where the file
// system cannot make unnamed files, the temporary name is used from the
// start. It is removed on failure and on any signal that ends the process
// and can be caught (fileio/RemoveOnSignal.h).
//
// A symbolic link at `path` is replaced, not followed, when it leads to a
// regular file or its target does not exist. A link that cannot be followed
// (a loop, a folder that cannot be searched, a descriptor that is not open
// as /dev/stdout is with standard output closed) or that leads to a
// descriptor of a regular file (/dev/stdin, /proc/self/fd/N) is refused.
//
// Anything else that exists at `path` (a FIFO, a terminal, a device, standard
// output as /dev/stdout), directly or through a link, is written in place as
// a stream: it is never replaced.
//
// Overwrite::Refuse leaves an existing file or link alone and fails instead.
// A folder is refused. Every failure is a FileError naming the path (`what`
// names the kind of file); an existing file is then left as it was.
void WritePrivateFile(const std::filesystem::path& path, const ByteVector& bytes, Overwrite overwrite,
                      const char* what);

// The same output written in pieces, for data too large to hold twice. The
// path is examined and the file made when it is constructed; a private file
// gets its name only in Commit(), and one destroyed before that leaves
// nothing behind (a stream keeps what it was given). Failures as above.
class PrivateOutput {
 public:
  PrivateOutput(const std::filesystem::path& path, Overwrite overwrite, const char* what);
  PrivateOutput(const PrivateOutput&) = delete;
  PrivateOutput& operator=(const PrivateOutput&) = delete;
  ~PrivateOutput();

  void Write(const std::uint8_t* data, std::size_t size);
  // Flushes a private file to disk and puts it in place; closes a stream.
  void Commit();

 private:
  struct Pending;
  std::unique_ptr<Pending> pending_;
};

}  // namespace sorvane::fileio
