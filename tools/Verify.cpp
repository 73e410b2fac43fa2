#include <cstdio>

#include "cipher/SecureWipe.h"
#include "tablegen/RandomSource.h"
#include "tablegen/TableVerification.h"
#include "tablegen/TablegenError.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/Streams.h"
#include "tools/TableLookalike.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane verify --key-file KEYFILE --table TABLE [--counter HEX]\n\n"
    "For the key holder, before handing a table over: checks that TABLE is long\n"
    "enough, carries the signature, starts from the initial counter HEX (when\n"
    "given), and computes LEA-128-CTR under the key in KEYFILE, through the\n"
    "component's cipher on several thousand counter blocks from its own initial\n"
    "counter and from random ones. Exit 0 when it does; exit 1, saying what is\n"
    "wrong, when not. \"-\" as KEYFILE or as TABLE (not both) reads standard input.\n\n"
    "Example:\n"
    "  sorvane verify --key-file key.hex --table table.bin \\\n"
    "      --counter 000102030405060708090a0b0c0d0e0f\n";

}  // namespace

int RunVerify(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--key-file", "--table", "--counter"}, {}});
  if (line.Help()) return PrintHelp(Help);
  const std::string tablePath = line.Required("--table");
  const std::string keyFile = line.Required("--key-file");
  std::optional<tablegen::Block> counter;
  if (const auto hex = line.Value("--counter")) counter = ParseCounter(*hex);
  RefuseSharedStandardInput({{"--key-file", keyFile}, {"--table", tablePath}});

  tablegen::Key key = ReadKeyFile(keyFile);
  const ScopedWipe wipeKey(key);
  try {
    ByteVector table = ReadTable(tablePath);
    const ScopedWipe wipeTable(table);
    tablegen::SystemRandomSource random;
    try {
      tablegen::VerifyTable(table, key, counter, random);
    } catch (const tablegen::TableVerificationError& e) {
      throw WorkError(e.what(), DescribeNonTable(table, "the --table file"));
    }
  } catch (const tablegen::TablegenError& e) {
    throw WorkError(e.what());
  }
  std::puts("table computes LEA-128-CTR under this key");
  return 0;
}

}  // namespace sorvane::tools
