#include <cstdio>

#include "sorvane/keyholder/KeyHolder.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane new-key --out KEYFILE [--force]\n\n"
    "Writes 16 bytes from the system's secure random source as 32 hex digits,\n"
    "readable by the owner only (\"-\" writes them to standard output). An existing\n"
    "KEYFILE is kept, and the command fails, unless --force: a lost key loses\n"
    "everything encrypted under it.\n\n"
    "Example:\n"
    "  sorvane new-key --out key.hex\n";

}  // namespace

int RunNewKey(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--out"}, {"--force"}});
  if (line.Help()) return PrintHelp(Help);
  const std::string out = line.Required("--out");

  const keyholder::Key key = [] {
    try {
      return keyholder::MakeKey();
    } catch (const keyholder::KeyHolderError& e) {
      throw WorkError(e.what());
    }
  }();
  WriteKeyFile(out, key.bytes, line.Flag("--force") ? fileio::Overwrite::Replace : fileio::Overwrite::Refuse);
  // Status on standard error: standard output may be the key itself (--out /dev/stdout).
  std::fprintf(stderr, "wrote a new key to %s\n", OutputName(out).c_str());
  return 0;
}

}  // namespace sorvane::tools
