#include <cstdio>

#include "cipher/SecureWipe.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/ComponentClient.h"
#include "tools/InputBuffer.h"
#include "tools/OutputWriter.h"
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
  // The data goes to the component in the buffer it was read into, and the
  // text to the output a piece at a time: neither is copied whole on the way.
  const ombrel::hstring text = EncryptWithComponent(component, table, ReadInputBuffer(line.Value("--in"), "input"));
  OutputWriter output(line.Value("--out"));
  WriteUtf8Line(text.view(), output);
  output.Commit();
  return 0;
}

}  // namespace sorvane::tools
