#include "tools/Streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "cipher/SecureWipe.h"
#include "core/EncryptDataSource.h"
#include "core/KeyDataSource.h"
#include "fileio/FileError.h"
#include "fileio/InputFile.h"
#include "tablegen/HexParsing.h"
#include "tablegen/TableFile.h"
#include "tablegen/TablegenError.h"
#include "tools/CommandLine.h"
#include "tools/OutputWriter.h"

namespace sorvane::tools {
namespace {

constexpr std::size_t LargestInput = EncryptDataSource::MaxLength;  // the most the cipher takes

fileio::InputFile ReadFileOrStandardInput(const std::optional<std::string>& path, std::size_t maxSize,
                                            const char* what) {
  try {
    // The false stands for readableByOthers: standard input has no path to name in a chmod hint,
    // so it never draws the warning.
    if (IsStandardStream(path)) return {fileio::ReadStream(STDIN_FILENO, maxSize, what, "standard input"), false};
    return fileio::ReadInputFile(*path, maxSize, what);
  } catch (const fileio::FileError& e) {
    throw WorkError(e.what());
  }
}

void WarnIfReadableByOthers(const fileio::InputFile& input, const std::string& path, const char* what) {
  if (!input.readableByOthers) return;
  std::fprintf(stderr, "sorvane: warning: %s '%s' is readable by others than its owner; restrict it with: chmod 600 %s\n",
               what, path.c_str(), path.c_str());
}

// Key files saved by an editor in another encoding: said plainly, not as a
// wrong number of digits.
void RefuseOtherEncodings(const ByteVector& text) {
  // The size test comes first, since std::equal would read past the end of a text shorter than the
  // prefix.
  const auto startsWith = [&](std::initializer_list<std::uint8_t> prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
  };
  if (startsWith({0xEF, 0xBB, 0xBF})) {
    throw WorkError("key file: starts with a UTF-8 byte-order mark; save it as plain text of 32 hex digits");
  }
  // Digits saved as UTF-16 without a mark are caught by the zero byte: "4" is 34 00 or 00 34.
  if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF}) ||
      std::find(text.begin(), text.end(), std::uint8_t{0}) != text.end()) {
    throw WorkError("key file: is UTF-16 text; save it as plain text (one byte per character) of 32 hex digits");
  }
}

struct Identity {
  dev_t device;
  ino_t inode;
  bool regular;
  bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

// Device and inode of what `path` names, through links (/dev/stdin and
// /proc/self/fd/0 lead to the stream itself), or of the standard stream
// `standard` for none or "-"; none when it cannot be examined.
std::optional<Identity> IdentityOf(const std::optional<std::string>& path, int standard) {
  struct stat info {};
  const int result = IsStandardStream(path) ? ::fstat(standard, &info) : ::stat(path->c_str(), &info);
  if (result != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino, S_ISREG(info.st_mode)};
}

// The identity of an existing regular file, through links; none otherwise.
std::optional<Identity> RegularFileIdentity(const std::optional<std::string>& path, int standard) {
  const auto identity = IdentityOf(path, standard);
  return identity && identity->regular ? identity : std::nullopt;
}

// Whether two inputs name one and the same file or stream.
bool SameInput(const NamedInput& a, const NamedInput& b) {
  const auto identity = IdentityOf(a.path, STDIN_FILENO);
  return identity && IdentityOf(b.path, STDIN_FILENO) == identity;
}

// How a message names an input: standard input, or its path.
std::string InputName(const NamedInput& input) {
  return IsStandardStream(input.path) ? "standard input" : "'" + *input.path + "'";
}

// Writes `bytes` whole to standard output, past stdio (tools/OutputWriter.h).
void WriteStandardOutput(const ByteVector& bytes) {
  // The constructor flushes stdio, so these bytes follow anything printed earlier.
  OutputWriter output(std::nullopt);
  output.Write(bytes.data(), bytes.size());
  output.Commit();
}

}  // namespace

bool IsStandardStream(const std::optional<std::string>& path) { return !path || *path == "-"; }

ByteVector ReadInput(const std::optional<std::string>& path, const char* what) {
  ByteVector bytes = ReadFileOrStandardInput(path, LargestInput, what).bytes;
  if (bytes.empty()) throw WorkError(std::string(what) + " is empty");
  return bytes;
}

tablegen::Key ReadKeyFile(const std::string& path) {
  fileio::InputFile input = ReadFileOrStandardInput(path, LargestKeyFile, "key file");
  const ScopedWipe wipe(input.bytes);
  WarnIfReadableByOthers(input, path, "key file");
  if (input.bytes.empty()) throw WorkError("key file is empty");
  RefuseOtherEncodings(input.bytes);
  try {
    return tablegen::ParseKeyHex(
        std::string_view(reinterpret_cast<const char*>(input.bytes.data()), input.bytes.size()));
  } catch (const tablegen::TablegenError& e) {
    throw WorkError(std::string("key file: ") + e.what());
  }
}

keyholder::Key ReadKeyHolderKey(const std::string& path) {
  keyholder::Key key;
  tablegen::Key read = ReadKeyFile(path);
  key.bytes = read;
  SecureWipeObject(read);
  return key;
}

ByteVector ReadTable(const std::string& path) {
  fileio::InputFile input = ReadFileOrStandardInput(path, KeyDataSource::MaxTableLength, "table file");
  WarnIfReadableByOthers(input, path, "table file");
  if (input.bytes.empty()) throw WorkError("table file is empty: '" + path + "'");
  // The move matters: returning the member by name would copy it and leave an unwiped table behind
  // in `input`. Moved, the same memory passes to the caller, whose wipe covers it.
  return std::move(input.bytes);
}

void WriteKeyFile(const std::string& path, const tablegen::Key& key, fileio::Overwrite overwrite) {
  static constexpr char Digits[] = "0123456789abcdef";
  ByteVector text;
  const ScopedWipe wipe(text);
  // Room for everything at once, 2 * 16 + 1 = 33 bytes: a push_back that had to grow the vector
  // would free the old memory with key digits in it, out of the wipe's reach.
  text.reserve(2 * key.size() + 1);
  for (std::uint8_t byte : key) {
    // High nibble first: 0x3F becomes "3f".
    text.push_back(static_cast<std::uint8_t>(Digits[byte >> 4]));
    text.push_back(static_cast<std::uint8_t>(Digits[byte & 0xF]));
  }
  text.push_back('\n');
  if (IsStandardStream(path)) return WriteStandardOutput(text);
  try {
    fileio::WritePrivateFile(path, text, overwrite, "key file");
  } catch (const fileio::ExistingFileError&) {
    // The one refusal that an option lifts: it is said with the option's name.
    throw WorkError("refusing to overwrite the existing key file '" + path +
                    "' (--force replaces it, and the key it holds is then lost)");
  } catch (const fileio::FileError& e) {
    throw WorkError(e.what());
  }
}

void WriteTable(const std::string& path, const ByteVector& table) {
  if (IsStandardStream(path)) return WriteStandardOutput(table);
  try {
    tablegen::WriteTableFile(path, table);
  } catch (const fileio::FileError& e) {
    throw WorkError(e.what());
  }
}

std::string OutputName(const std::string& path) { return IsStandardStream(path) ? "standard output" : path; }

tablegen::Block ParseCounter(const std::string& hex) {
  try {
    return tablegen::ParseBlockHex(hex);
  } catch (const tablegen::TablegenError& e) {
    // A UsageError, as the value was typed on the command line: exit 2, where a malformed key file
    // gives a WorkError and exit 1.
    throw UsageError(std::string("--counter: ") + e.what());
  }
}

void RefuseSharedStandardInput(std::initializer_list<NamedInput> inputs) {
  for (auto second = inputs.begin(); second != inputs.end(); ++second) {
    for (auto first = inputs.begin(); first != second; ++first) {
      const bool bothStandard = IsStandardStream(first->path) && IsStandardStream(second->path);
      if (!bothStandard && !SameInput(*first, *second)) continue;
      const std::string unnamed = !first->path ? first->option : !second->path ? second->option : "";
      const std::string hint = unnamed.empty() ? "" : " (" + unnamed + " reads standard input when not given)";
      if (bothStandard) {
        throw UsageError(std::string(first->option) + " and " + second->option +
                         " cannot both read standard input; give one of them a file" + hint);
      }
      throw UsageError(std::string(first->option) + " and " + second->option + " are one and the same input (" +
                       InputName(*first) + " and " + InputName(*second) + "); give each a file of its own" + hint);
    }
  }
}

void RefuseOutputOverInput(const std::optional<std::string>& output, std::initializer_list<NamedInput> inputs) {
  const auto out = RegularFileIdentity(output, STDOUT_FILENO);
  // A pipe, a terminal or a file that does not exist yet has no identity to compare.
  if (!out) return;
  const std::string outName = IsStandardStream(output) ? "standard output" : "'" + *output + "'";
  for (const NamedInput& input : inputs) {
    // An input without an identity is an empty optional, which never equals the filled `out`.
    if (RegularFileIdentity(input.path, STDIN_FILENO) != out) continue;
    const std::string inName = IsStandardStream(input.path) ? "standard input" : "'" + *input.path + "'";
    throw WorkError("refusing to write the output " + outName + " over its input: it is the same file as " +
                    input.option + " " + inName);
  }
}

}  // namespace sorvane::tools
