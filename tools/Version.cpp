/*
 * Prints the SORVANE_VERSION macro after the program's name, or the usage text when help is asked
 * for, and returns 0 either way.
 */
#include <cstdio>

#include "tools/CommandLine.h"
#include "tools/Commands.h"

namespace sorvane::tools {

int RunVersion(const Arguments& arguments) {
  const CommandLine line(arguments, {});
  if (line.Help()) return std::fputs("usage: sorvane version\n       sorvane --version\n\nShows the version.\n", stdout), 0;
  std::printf("sorvane %s\n", SORVANE_VERSION);
  return 0;
}

}  // namespace sorvane::tools
