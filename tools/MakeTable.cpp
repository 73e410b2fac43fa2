#include <cstdio>

#include "cipher/SecureWipe.h"
#include "tablegen/TableFile.h"
#include "tablegen/TableMaker.h"
#include "tablegen/TablegenError.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane make-table --key-file KEYFILE --counter HEX --out TABLE [--identity] [--seed N]\n\n"
    "Makes a cipher table for the key in KEYFILE (\"-\" reads standard input) and\n"
    "the initial counter HEX (32 hex digits), with random nibble encodings, and\n"
    "writes it to TABLE, readable by the owner only. The table is as secret as\n"
    "the key. --identity makes every encoding the identity (for tests); --seed N\n"
    "draws the encodings from a reproducible stream (for tests only: anyone who\n"
    "knows N can rebuild them) instead of the system's secure random source.\n";

std::uint64_t ParseSeed(const std::string& text) {
  std::size_t used = 0;
  std::uint64_t seed = 0;
  try {
    seed = std::stoull(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || text[0] == '-') throw UsageError("--seed takes a whole number");
  return seed;
}

}  // namespace

int RunMakeTable(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--key-file", "--counter", "--out", "--seed"}, {"--identity"}});
  if (line.Help()) return std::fputs(Help, stdout), 0;
  const std::string out = line.Required("--out");
  const tablegen::Block counter = ParseCounter(line.Required("--counter"));
  tablegen::TableOptions options;
  if (line.Flag("--identity")) options.encodings = tablegen::TableOptions::Encodings::Identity;
  if (const auto seed = line.Value("--seed")) options.seed = ParseSeed(*seed);
  if (line.Flag("--identity") && options.seed) throw UsageError("--seed has no meaning with --identity");

  tablegen::Key key = ReadKeyFile(line.Required("--key-file"));
  const ScopedWipe wipeKey(key);
  std::size_t length = 0;
  try {
    ByteVector table = tablegen::MakeTable(key, counter, options);
    const ScopedWipe wipeTable(table);
    tablegen::WriteTableFile(out, table);
    length = table.size();
  } catch (const tablegen::TablegenError& e) {
    throw WorkError(e.what());
  }
  std::printf("wrote a %zu-byte table to %s\n", length, out.c_str());
  return 0;
}

}  // namespace sorvane::tools
