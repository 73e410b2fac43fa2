#include <cstdio>

#include "cipher/SecureWipe.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/ComponentClient.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane encrypt --table TABLE [--in FILE] [--out FILE] [--component PATH]\n\n"
    "Encrypts the data (standard input by default) through the component, as an\n"
    "application does, and writes its Base64 text and a newline (standard output\n"
    "by default). The component is PATH, else $SORVANE_COMPONENT, else\n"
    "libsorvane.so next to this program. Every call under one table starts from\n"
    "the same counter: one table serves one message stream.\n";

}  // namespace

int RunEncrypt(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--table", "--in", "--out", "--component"}, {}});
  if (line.Help()) return std::fputs(Help, stdout), 0;
  const std::string tablePath = line.Required("--table");
  const std::string component = LocateComponent(line.Value("--component"));
  RefuseSharedStandardInput({{"--table", tablePath}, {"--in", line.Value("--in")}});
  RefuseOutputOverInput(line.Value("--out"), {{"--table", tablePath}, {"--in", line.Value("--in")}});
  ByteVector table = ReadTable(tablePath);
  const ScopedWipe wipeTable(table);
  ByteVector data = ReadInput(line.Value("--in"), "input");
  const ScopedWipe wipeData(data);
  const std::string text = EncryptWithComponent(component, table, data) + "\n";
  WriteOutput(line.Value("--out"), ByteVector(text.begin(), text.end()));
  return 0;
}

}  // namespace sorvane::tools
