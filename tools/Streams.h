// Where a subcommand's input comes from and its output goes: a file, or the
// standard streams when no file (or "-") is named. Output files are private
// and appear whole or not at all; FIFOs, devices and /dev/stdout are written
// in place.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/ByteVector.h"
#include "fileio/PrivateFile.h"
#include "sorvane/keyholder/KeyHolder.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::tools {

// Whether `path` names a standard stream: none, or "-".
bool IsStandardStream(const std::optional<std::string>& path);

// The whole input, from a file, a stream, or standard input; WorkError when it
// cannot be read or is empty.
ByteVector ReadInput(const std::optional<std::string>& path, const char* what);

// 32 hex digits with room for blanks and line ends; anything larger is no key file.
constexpr std::size_t LargestKeyFile = 512;

// A key file (or "-" for standard input): 32 hex digits. Warns on standard
// error when others may read it.
tablegen::Key ReadKeyFile(const std::string& path);

// The same key in the key holder's library's form, which wipes itself.
keyholder::Key ReadKeyHolderKey(const std::string& path);

// A table file, warning on standard error when others may read it.
ByteVector ReadTable(const std::string& path);

// Writes a table to a private file, or to standard output for "-".
void WriteTable(const std::string& path, const ByteVector& table);

// Writes `key` as 32 hex digits and a newline to a private file, or to
// standard output for "-". Overwrite::Refuse keeps an existing file, saying
// that --force replaces it.
void WriteKeyFile(const std::string& path, const tablegen::Key& key, fileio::Overwrite overwrite);

// How a status line names an output: "standard output" for "-".
std::string OutputName(const std::string& path);

// A counter given as 32 hex digits on the command line.
tablegen::Block ParseCounter(const std::string& hex);

// An input of a subcommand: the option that names it and its path ("-" or
// none for standard input).
struct NamedInput {
  const char* option;
  std::optional<std::string> path;
};

// Refuses (UsageError), before any work, two inputs that are one and the
// same file or stream, however named: standard input as "-", none,
// /dev/stdin, /dev/fd/0 or /proc/self/fd/0, or a file by two paths or links.
// The first would take a stream all; a file would be read as two inputs.
void RefuseSharedStandardInput(std::initializer_list<NamedInput> inputs);

// Refuses (WorkError), before any work, an output that is the same file as
// one of the inputs, through links or standard streams too: writing it would
// destroy the input. `output` is the path of --out, or none for standard output.
void RefuseOutputOverInput(const std::optional<std::string>& output, std::initializer_list<NamedInput> inputs);

}  // namespace sorvane::tools
