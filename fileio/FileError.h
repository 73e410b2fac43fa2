// A key, table, data or output file that could not be read or written. The
// message names the file and the reason; it never carries the file's bytes.
#pragma once

#include <stdexcept>

namespace sorvane::fileio {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An existing file kept because the caller asked that none be replaced.
class ExistingFileError : public FileError {
 public:
  using FileError::FileError;
};

}  // namespace sorvane::fileio
