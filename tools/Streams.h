// Where a subcommand's input comes from and its output goes: a file, or the
// standard streams when no file (or "-") is named. Output files are private
// and appear whole or not at all.
#pragma once

#include <optional>
#include <string>

#include "core/ByteVector.h"
#include "tablegen/PrivateFile.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tools {

// The whole input; WorkError when it cannot be read or is empty.
ByteVector ReadInput(const std::optional<std::string>& path, const char* what);

// Writes `bytes` whole, to standard output or to a private file.
void WriteOutput(const std::optional<std::string>& path, const ByteVector& bytes);

// A key file (or "-" for standard input): 32 hex digits.
tablegen::Key ReadKeyFile(const std::string& path);

// Writes `key` as 32 hex digits and a newline to a private file.
void WriteKeyFile(const std::string& path, const tablegen::Key& key, tablegen::Overwrite overwrite);

// A counter given as 32 hex digits on the command line.
tablegen::Block ParseCounter(const std::string& hex);

}  // namespace sorvane::tools
