/*
 * Prints the program's name and version, or its usage when help is asked for; main also calls it
 * directly for --version and -V.
 */
#include <cstdio>

#include "tools/CommandLine.h"
#include "tools/Commands.h"

namespace sorvane::tools {

int RunVersion(const Arguments& arguments) {
  const CommandLine line(arguments, {});
  if (line.Help()) {
    return PrintHelp(
        "usage: sorvane version\n"
        "       sorvane --version (or -V)\n\n"
        "Shows the version.\n\n"
        "Example:\n"
        "  sorvane -V\n");
  }
  std::printf("sorvane %s\n", SORVANE_VERSION);
  return 0;
}

}  // namespace sorvane::tools
