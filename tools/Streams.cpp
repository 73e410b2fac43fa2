#include "tools/Streams.h"

#include <cstdio>
#include <iostream>
#include <string_view>

#include "cipher/SecureWipe.h"
#include "core/EncryptDataSource.h"
#include "tablegen/HexParsing.h"
#include "tablegen/TablegenError.h"
#include "tools/CommandLine.h"

namespace sorvane::tools {
namespace {

constexpr std::size_t LargestInput = EncryptDataSource::MaxLength;  // the most the cipher takes

bool IsStandardStream(const std::optional<std::string>& path) { return !path || *path == "-"; }

ByteVector ReadStandardInput() {
  ByteVector bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
    if (bytes.size() + got > LargestInput) throw WorkError("standard input is longer than 2147483647 bytes");
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  SecureWipe(chunk, sizeof chunk);
  if (std::ferror(stdin)) throw WorkError("cannot read standard input");
  return bytes;
}

}  // namespace

ByteVector ReadInput(const std::optional<std::string>& path, const char* what) {
  ByteVector bytes;
  try {
    bytes = IsStandardStream(path) ? ReadStandardInput() : tablegen::ReadWholeFile(*path, LargestInput, what);
  } catch (const tablegen::TablegenError& e) {
    throw WorkError(e.what());
  }
  if (bytes.empty()) throw WorkError(std::string(what) + " is empty");
  return bytes;
}

void WriteOutput(const std::optional<std::string>& path, const ByteVector& bytes) {
  if (IsStandardStream(path)) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
      throw WorkError("cannot write standard output");
    }
    return;
  }
  try {
    tablegen::WritePrivateFile(*path, bytes, tablegen::Overwrite::Replace, "output file");
  } catch (const tablegen::TablegenError& e) {
    throw WorkError(e.what());
  }
}

tablegen::Key ReadKeyFile(const std::string& path) {
  ByteVector text = ReadInput(path, "key file");
  const ScopedWipe wipe(text);
  try {
    return tablegen::ParseKeyHex(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  } catch (const tablegen::TablegenError& e) {
    throw WorkError(std::string("key file: ") + e.what());
  }
}

void WriteKeyFile(const std::string& path, const tablegen::Key& key, tablegen::Overwrite overwrite) {
  static constexpr char Digits[] = "0123456789abcdef";
  ByteVector text;
  const ScopedWipe wipe(text);
  text.reserve(2 * key.size() + 1);
  for (std::uint8_t byte : key) {
    text.push_back(static_cast<std::uint8_t>(Digits[byte >> 4]));
    text.push_back(static_cast<std::uint8_t>(Digits[byte & 0xF]));
  }
  text.push_back('\n');
  try {
    tablegen::WritePrivateFile(path, text, overwrite, "key file");
  } catch (const tablegen::TablegenError& e) {
    throw WorkError(e.what());
  }
}

tablegen::Block ParseCounter(const std::string& hex) {
  try {
    return tablegen::ParseBlockHex(hex);
  } catch (const tablegen::TablegenError& e) {
    throw UsageError(std::string("--counter: ") + e.what());
  }
}

}  // namespace sorvane::tools
