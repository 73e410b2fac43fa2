// An input read a piece at a time, so that memory does not grow with it: a
// file, or standard input ("-" or none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fileio/FileDescriptor.h"

namespace sorvane::tools {

class PieceReader {
 public:
  // Opens the input (a FIFO without waiting for a writer); WorkError naming
  // it when it cannot be opened or is a folder.
  explicit PieceReader(const std::optional<std::string>& path, const char* what);

  // Up to `size` bytes into `data`, fewer only at the end: how many (0 at the
  // end). WorkError when a read fails.
  std::size_t Read(std::uint8_t* data, std::size_t size);

 private:
  fileio::FileDescriptor owned_;  // none for standard input
  int fd_;
  std::string name_;
  std::string what_;
};

}  // namespace sorvane::tools
