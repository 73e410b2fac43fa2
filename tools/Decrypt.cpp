#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "cipher/SecureWipe.h"
#include "tablegen/ReferenceLea.h"
#include "tools/Base64.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/OutputWriter.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane decrypt --key-file KEYFILE --counter HEX [FILE | --in FILE] [--out OUT]\n\n"
    "Reads FILE, the Base64 text that `sorvane encrypt` or the component gave\n"
    "(standard input when none is given, or \"-\"), and writes the plaintext bytes\n"
    "to OUT (standard output by default), by plain LEA-128-CTR under the key in\n"
    "KEYFILE (\"-\" reads standard input) from the table's initial counter HEX.\n\n"
    "Example:\n"
    "  sorvane decrypt --key-file key.hex --counter 000102030405060708090a0b0c0d0e0f \\\n"
    "      message.b64 --out message.txt\n";

// Plaintext is made and written this many bytes (whole blocks) at a time.
constexpr std::size_t PieceBytes = std::size_t{1} << 20;

// `counter` advanced by `blocks`: the big-endian 128-bit count of counter
// mode, wrapping modulo 2^128.
tablegen::Block Advanced(tablegen::Block counter, std::uint64_t blocks) {
  for (std::size_t i = counter.size(); i-- > 0 && blocks != 0;) {
    const std::uint64_t sum = counter[i] + (blocks & 0xFF);
    counter[i] = static_cast<std::uint8_t>(sum);
    blocks = (blocks >> 8) + (sum >> 8);
  }
  return counter;
}

}  // namespace

int RunDecrypt(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--key-file", "--counter", "--in", "--out"}, {}, 0, 1});
  if (line.Help()) return PrintHelp(Help);
  const tablegen::Block counter = ParseCounter(line.Required("--counter"));
  const std::string keyFile = line.Required("--key-file");
  const NamedInput input{line.InputName("--in"), line.InputFile("--in")};
  RefuseSharedStandardInput({{"--key-file", keyFile}, input});
  RefuseOutputOverInput(line.Value("--out"), {{"--key-file", keyFile}, input});
  // The whole text is checked before anything is written; it is released once decoded.
  const ByteVector ciphertext = [&] {
    const ByteVector text = ReadInput(input.path, "input");
    return DecodeBase64(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  }();
  if (ciphertext.empty()) throw WorkError("input holds no ciphertext");

  tablegen::Key key = ReadKeyFile(keyFile);
  const ScopedWipe wipeKey(key);
  // A piece of plaintext at a time, each wiped once written: the whole of it
  // is never held.
  OutputWriter output(line.Value("--out"));
  ByteVector piece;
  for (std::size_t at = 0; at < ciphertext.size(); at += PieceBytes) {
    piece.assign(ciphertext.begin() + static_cast<std::ptrdiff_t>(at),
                 ciphertext.begin() + static_cast<std::ptrdiff_t>(std::min(ciphertext.size(), at + PieceBytes)));
    ByteVector plaintext = tablegen::ReferenceCtrEncrypt(key, Advanced(counter, at / tablegen::Block().size()), piece);
    const ScopedWipe wipePlaintext(plaintext);
    output.Write(plaintext.data(), plaintext.size());
  }
  output.Commit();
  return 0;
}

}  // namespace sorvane::tools
