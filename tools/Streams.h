// Where a subcommand's input comes from and its output goes: a file, or the
// standard streams when no file (or "-") is named. Output files are private
// and appear whole or not at all; FIFOs, devices and /dev/stdout are written
// in place.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "core/ByteVector.h"
#include "fileio/PrivateFile.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tools {

// The whole input, from a file, a stream, or standard input; WorkError when it
// cannot be read or is empty.
ByteVector ReadInput(const std::optional<std::string>& path, const char* what);

// Writes `bytes` whole, to standard output or to `path`.
void WriteOutput(const std::optional<std::string>& path, const ByteVector& bytes);

// A key file (or "-" for standard input): 32 hex digits. Warns on standard
// error when others may read it.
tablegen::Key ReadKeyFile(const std::string& path);

// A table file, warning on standard error when others may read it.
ByteVector ReadTable(const std::string& path);

// Writes `key` as 32 hex digits and a newline to a private file.
void WriteKeyFile(const std::string& path, const tablegen::Key& key, fileio::Overwrite overwrite);

// A counter given as 32 hex digits on the command line.
tablegen::Block ParseCounter(const std::string& hex);

// An input of a subcommand: the option that names it and its path ("-" or
// none for standard input).
struct NamedInput {
  const char* option;
  std::optional<std::string> path;
};

// Refuses (WorkError), before any work, an output that is the same file as
// one of the inputs, through links or standard streams too: writing it would
// destroy the input. `output` is the path of --out, or none for standard output.
void RefuseOutputOverInput(const std::optional<std::string>& output, std::initializer_list<NamedInput> inputs);

}  // namespace sorvane::tools
