#include <cstdio>

#include "cipher/SecureWipe.h"
#include "cipher/TableLayout.h"
#include "core/TableSignature.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/Streams.h"
#include "tools/TableLookalike.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane inspect TABLE\n\n"
    "Shows the table's length, whether its signature passes, whether it is long\n"
    "enough for the cipher, and its plain initial counter (\"-\" reads the table\n"
    "from standard input). It never shows the round keys or any other secret part\n"
    "of the table. Exit 1, after the report, when TABLE is no usable table: its\n"
    "signature fails or it is too short for the cipher. The signature is a format\n"
    "check: it tells a table from a truncated or wrong file, but not from a\n"
    "tampered one. To check that a table computes LEA-128-CTR, the key holder runs\n"
    "`sorvane verify`.\n\n"
    "Example:\n"
    "  sorvane inspect table.bin\n";

}  // namespace

int RunInspect(const Arguments& arguments) {
  const CommandLine line(arguments, {{}, {}, 1, 1});
  if (line.Help()) return PrintHelp(Help);
  const std::string path = line.Positional()[0];
  ByteVector table = ReadTable(path);
  const ScopedWipe wipe(table);
  const bool signature = VerifyTableSignature(table.data(), static_cast<std::uint32_t>(table.size()));
  const bool longEnough = table.size() >= WorkingCopySize;
  std::printf("length:          %zu byte%s\n", table.size(), table.size() == 1 ? "" : "s");
  std::printf("signature:       %s (a format check, not an integrity check: see `sorvane verify`)\n",
              signature ? "passes" : "fails");
  std::printf("long enough:     %s (the cipher reads %zu bytes)\n", longEnough ? "yes" : "no", WorkingCopySize);
  if (longEnough) {
    std::printf("initial counter: ");
    for (std::size_t k = 0; k < BlockSize; ++k) std::printf("%02x", table[InitialCounterOffset + k]);
    std::printf("\n");
  }
  if (!signature || !longEnough) {
    const std::string name = IsStandardStream(path) ? "standard input" : "'" + path + "'";
    throw WorkError(name + " is no usable cipher table: " +
                        (signature ? "it is shorter than the cipher reads" : "its signature fails"),
                    DescribeNonTable(table, name));
  }
  return 0;
}

}  // namespace sorvane::tools
