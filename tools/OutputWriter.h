// A subcommand's output written in pieces, so that it is never held whole a
// second time: standard output ("-" or none) gets each piece at once, straight
// to its descriptor, past stdio; a file named by --out is a private output
// that appears whole or not at all (see fileio/PrivateFile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/PrivateFile.h"

namespace sorvane::tools {

class OutputWriter {
 public:
  // Examines and opens the output; WorkError when it cannot be written.
  explicit OutputWriter(const std::optional<std::string>& path);

  void Write(const std::uint8_t* data, std::size_t size);
  // The output is complete: a private file takes its name. Destroyed before
  // this, a private file leaves nothing behind.
  void Commit();

 private:
  std::optional<fileio::PrivateOutput> file_;  // none: standard output
};

// Writes UTF-16 text and a newline as UTF-8, converting a bounded piece at a
// time into one buffer that is reused for every piece.
void WriteUtf8Line(std::u16string_view text, OutputWriter& output);

}  // namespace sorvane::tools
