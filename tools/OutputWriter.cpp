#include "tools/OutputWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fileio/FileDescriptor.h"
#include "fileio/FileError.h"
#include "ombrel/runtime/Utf.h"
#include "tools/CommandLine.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

[[noreturn]] void FailWrite(int error) { throw WorkError(std::string("write error: ") + std::strerror(error)); }

// Code units converted at a time: the piece and its UTF-8 stay in the cache.
constexpr std::size_t PieceUnits = 128 * 1024;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

OutputWriter::OutputWriter(const std::optional<std::string>& path) {
  if (IsStandardStream(path)) {
    // Whatever stdio holds goes first, so that the pieces follow it in order.
    if (std::fflush(stdout) != 0) FailWrite(errno);
    return;
  }
  try {
    file_.emplace(*path, fileio::Overwrite::Replace, "output file");
  } catch (const fileio::FileError& e) {
    throw WorkError(e.what());
  }
}

void OutputWriter::Write(const std::uint8_t* data, std::size_t size) {
  if (!file_) {
    if (const int error = fileio::WriteWhole(STDOUT_FILENO, data, size)) FailWrite(error);
    return;
  }
  try {
    file_->Write(data, size);
  } catch (const fileio::FileError& e) {
    throw WorkError(e.what());
  }
}

void OutputWriter::Commit() {
  if (!file_) return;
  try {
    file_->Commit();
  } catch (const fileio::FileError& e) {
    throw WorkError(e.what());
  }
}

void WriteUtf8Line(std::u16string_view text, OutputWriter& output) {
  // Three bytes at most per unit (a surrogate pair, two units, gives four), and the newline.
  std::vector<char> piece(3 * PieceUnits + 1);
  do {
    std::size_t units = std::min(text.size(), PieceUnits);
    // A surrogate pair is never split between two pieces.
    if (units < text.size() && IsHighSurrogate(text[units - 1])) --units;
    std::size_t size = units == 0 ? 0 : ombrel::utf16_to_utf8(text.data(), units, piece.data(), piece.size() - 1);
    text.remove_prefix(units);
    if (text.empty()) piece[size++] = '\n';
    output.Write(reinterpret_cast<const std::uint8_t*>(piece.data()), size);
  } while (!text.empty());
}

}  // namespace sorvane::tools
