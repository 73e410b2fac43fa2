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
    "usage: sorvane encrypt --table TABLE [FILE | --in FILE] [--out OUT] [--component PATH]\n\n"
    "Encrypts FILE (standard input when none is given, or \"-\") through the\n"
    "component, as an application does, and writes its Base64 text and a newline\n"
    "to OUT (standard output by default). The component is PATH, else\n"
    "$SORVANE_COMPONENT, else libsorvane.so next to this program or in the library\n"
    "folder beside its own. Every call under one table starts from the same\n"
    "counter: one table serves one message stream.\n\n"
    "Example:\n"
    "  sorvane encrypt --table table.bin message.txt --out message.b64\n";

}  // namespace

int RunEncrypt(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--table", "--in", "--out", "--component"}, {}, 0, 1});
  if (line.Help()) return PrintHelp(Help);
  const std::string tablePath = line.Required("--table");
  const NamedInput input{line.InputName("--in"), line.InputFile("--in")};
  const std::string component = LocateComponent(line.Value("--component"));
  RefuseSharedStandardInput({{"--table", tablePath}, input});
  RefuseOutputOverInput(line.Value("--out"), {{"--table", tablePath}, input});
  ByteVector table = ReadTable(tablePath);
  const ScopedWipe wipeTable(table);
  // The data goes to the component in the buffer it was read into, and the
  // text to the output a piece at a time: neither is copied whole on the way.
  const ombrel::hstring text = EncryptWithComponent(component, table, ReadInputBuffer(input.path, "input"));
  OutputWriter output(line.Value("--out"));
  WriteUtf8Line(text.view(), output);
  output.Commit();
  return 0;
}

}  // namespace sorvane::tools
