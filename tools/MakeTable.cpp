#include <cstdint>
#include <cstdio>

#include "cipher/SecureWipe.h"
#include "sorvane/keyholder/KeyHolder.h"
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
    "writes it to TABLE (\"-\" writes standard output), readable by the owner\n"
    "only; an existing TABLE is replaced. The table is as secret as the key.\n"
    "--identity makes every encoding the identity (for tests); --seed N draws the\n"
    "encodings from a reproducible stream (for tests only: anyone who knows N can\n"
    "rebuild them) instead of the system's secure random source.\n\n"
    "Example:\n"
    "  sorvane make-table --key-file key.hex --counter 000102030405060708090a0b0c0d0e0f \\\n"
    "      --out table.bin\n";

// Plain decimal digits only: no sign, blank or base prefix, and no wrap-around.
std::uint64_t ParseSeed(const std::string& text) {
  const auto refuse = [] { return UsageError("--seed takes a whole number of decimal digits (0 to 18446744073709551615)"); };
  if (text.empty()) throw refuse();
  std::uint64_t seed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw refuse();
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since the product would wrap silently. With seed
    // 1844674407370955161, a next digit 5 gives a limit of 1844674407370955161 and passes, making
    // 18446744073709551615; a 6 lowers the limit to 1844674407370955160 and is refused.
    if (seed > (UINT64_MAX - digit) / 10) throw refuse();
    seed = seed * 10 + digit;
  }
  return seed;
}

}  // namespace

int RunMakeTable(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--key-file", "--counter", "--out", "--seed"}, {"--identity"}});
  if (line.Help()) return PrintHelp(Help);
  const std::string out = line.Required("--out");
  const tablegen::Block counter = ParseCounter(line.Required("--counter"));
  tablegen::TableOptions options;
  if (line.Flag("--identity")) options.encodings = tablegen::TableOptions::Encodings::Identity;
  if (const auto seed = line.Value("--seed")) options.seed = ParseSeed(*seed);
  if (line.Flag("--identity") && options.seed) throw UsageError("--seed has no meaning with --identity");

  const std::string keyFile = line.Required("--key-file");
  RefuseOutputOverInput(out, {{"--key-file", keyFile}});
  const keyholder::Key key = ReadKeyHolderKey(keyFile);
  std::size_t length = 0;
  try {
    // The library makes real tables; the ones for tests only come from the maker itself.
    ByteVector table;
    const ScopedWipe wipeTable(table);
    if (options.encodings == tablegen::TableOptions::Encodings::Random && !options.seed) {
      const keyholder::SecretBytes made = keyholder::MakeTable(key, counter);
      table.assign(made.data(), made.data() + made.size());
    } else {
      table = tablegen::MakeTable(key.bytes, counter, options);
    }
    WriteTable(out, table);
    length = table.size();
  } catch (const keyholder::KeyHolderError& e) {
    throw WorkError(e.what());
  } catch (const tablegen::TablegenError& e) {
    throw WorkError(e.what());
  }
  // Status on standard error: standard output may be the table itself (--out /dev/stdout).
  std::fprintf(stderr, "wrote a %zu-byte table to %s\n", length, OutputName(out).c_str());
  return 0;
}

}  // namespace sorvane::tools
