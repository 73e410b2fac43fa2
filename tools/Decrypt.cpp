#include <cstdio>
#include <string_view>

#include "cipher/SecureWipe.h"
#include "tablegen/ReferenceLea.h"
#include "tools/Base64.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane decrypt --key-file KEYFILE --counter HEX [--in FILE] [--out FILE]\n\n"
    "Reads the Base64 text that `sorvane encrypt` or the component gave (standard\n"
    "input by default) and writes the plaintext bytes (standard output by\n"
    "default), by plain LEA-128-CTR under the key in KEYFILE (\"-\" reads standard\n"
    "input) from the table's initial counter HEX.\n";

}  // namespace

int RunDecrypt(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--key-file", "--counter", "--in", "--out"}, {}});
  if (line.Help()) return std::fputs(Help, stdout), 0;
  const tablegen::Block counter = ParseCounter(line.Required("--counter"));
  const std::string keyFile = line.Required("--key-file");
  RefuseSharedStandardInput({{"--key-file", keyFile}, {"--in", line.Value("--in")}});
  RefuseOutputOverInput(line.Value("--out"), {{"--key-file", keyFile}, {"--in", line.Value("--in")}});
  const ByteVector text = ReadInput(line.Value("--in"), "input");
  const ByteVector ciphertext =
      DecodeBase64(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (ciphertext.empty()) throw WorkError("input holds no ciphertext");

  tablegen::Key key = ReadKeyFile(keyFile);
  const ScopedWipe wipeKey(key);
  ByteVector plaintext = tablegen::ReferenceCtrEncrypt(key, counter, ciphertext);
  const ScopedWipe wipePlaintext(plaintext);
  WriteOutput(line.Value("--out"), plaintext);
  return 0;
}

}  // namespace sorvane::tools
