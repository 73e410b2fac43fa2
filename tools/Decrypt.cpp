/*
 * Decrypts Base64 text to plaintext bytes, piece by piece, under a key and a counter taken from a
 * table or from the command line. RunDecrypt first settles everything that the arguments alone can
 * decide: clashing options, inputs sharing standard input, output over an input, output to a
 * terminal. Only then does it read the key, build the decryptor and open the text and the output.
 * One decryptor sees the pieces in order, and the output is committed only after its Finish and
 * the checks for empty input have passed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "cipher/SecureWipe.h"
#include "sorvane/keyholder/KeyHolder.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/OutputWriter.h"
#include "tools/PieceReader.h"
#include "tools/Streams.h"
#include "tools/TableLookalike.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane decrypt --key-file KEYFILE (--table TABLE | --counter HEX) [FILE | --in FILE]\n"
    "                       [--out OUT] [--force]\n\n"
    "Reads FILE, the Base64 text that `sorvane encrypt` or the component gave\n"
    "(standard input when none is given, or \"-\"), and writes the plaintext bytes\n"
    "to OUT (standard output by default), by plain LEA-128-CTR under the key in\n"
    "KEYFILE (\"-\" reads standard input). The counter comes from TABLE, the table\n"
    "the text was encrypted under, once the key is checked against it as `sorvane\n"
    "verify` does (a key that does not belong to the table is an error); or it is\n"
    "given as HEX, the table's initial counter.\n\n"
    "The text is read and decrypted a piece at a time, in bounded memory. An OUT\n"
    "file appears only once the whole text has proved sound: a fault found late\n"
    "leaves nothing. Standard output gets the plaintext as it is decrypted; after\n"
    "a late fault (exit 1) what it got is incomplete and must be discarded.\n"
    "Decrypted bytes are not written to a terminal unless --force.\n\n"
    "Example:\n"
    "  sorvane decrypt --key-file key.hex --table table.bin message.b64 --out message.txt\n";

// Characters of text read and decrypted at a time: the piece, its plaintext
// and the cipher's work stay in the processor's caches.
constexpr std::size_t PieceCharacters = 256 * 1024;

// Says whether the output would land on a terminal, be it standard output or a device named by
// path such as /dev/tty. A path that does not exist yet, or is no character device, answers false
// without being opened.
bool WritesToTerminal(const std::optional<std::string>& out) {
  if (IsStandardStream(out)) return ::isatty(STDOUT_FILENO) == 1;
  struct stat info {};
  if (::stat(out->c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  // isatty needs an open descriptor. O_NOCTTY keeps the terminal from becoming this process's
  // controlling one, and O_NONBLOCK keeps the open from waiting on a device that is not ready.
  const fileio::FileDescriptor fd(::open(out->c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  return fd.get() >= 0 && ::isatty(fd.get()) == 1;
}

// Needs exactly one of the two sources, which RunDecrypt has checked: without a counter,
// `tablePath` is dereferenced untested. A counter given as HEX is used as it stands, with no table
// to check the key against.
keyholder::Decryptor MakeDecryptor(const keyholder::Key& key, const std::optional<std::string>& tablePath,
                                   const std::optional<std::string>& counterHex) {
  if (counterHex) return keyholder::Decryptor(key, ParseCounter(*counterHex));
  ByteVector table = ReadTable(*tablePath);
  // Declared after the table, so it is destroyed first, while the bytes still exist, on the normal
  // return and on each throw below.
  const ScopedWipe wipeTable(table);
  try {
    return keyholder::Decryptor(key, table);
  } catch (const keyholder::NotATableError& e) {
    throw WorkError(e.what(), DescribeNonTable(table, "the --table file"));
  } catch (const keyholder::WrongKeyError&) {
    throw WorkError("the key does not belong to the table '" + *tablePath +
                    "': the table does not compute LEA-128-CTR under it");
  } catch (const keyholder::KeyHolderError& e) {
    // Handlers are tried in order, so this general one comes after the two that have a more
    // helpful message.
    throw WorkError(e.what());
  }
}

}  // namespace

int RunDecrypt(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--key-file", "--counter", "--table", "--in", "--out"}, {"--force"}, 0, 1});
  if (line.Help()) return PrintHelp(Help);
  const std::string keyFile = line.Required("--key-file");
  const std::optional<std::string> tablePath = line.Value("--table"), counterHex = line.Value("--counter");
  if (tablePath && counterHex) throw UsageError("--table and --counter both give the counter; give one of them");
  if (!tablePath && !counterHex) throw UsageError("--table or --counter is required");
  if (counterHex) ParseCounter(*counterHex);  // a wrong counter is wrong usage, found before any work
  const NamedInput input{line.InputName("--in"), line.InputFile("--in")};
  const std::optional<std::string> out = line.Value("--out");
  if (tablePath) {
    // The table joins the lists only when it was given; with a counter there is no such file to
    // compare.
    RefuseSharedStandardInput({{"--key-file", keyFile}, {"--table", tablePath}, input});
    RefuseOutputOverInput(out, {{"--key-file", keyFile}, {"--table", tablePath}, input});
  } else {
    RefuseSharedStandardInput({{"--key-file", keyFile}, input});
    RefuseOutputOverInput(out, {{"--key-file", keyFile}, input});
  }
  // Asked before the key or the text is read, so a refusal consumes nothing from standard input.
  if (!line.Flag("--force") && WritesToTerminal(out)) {
    throw WorkError("refusing to write decrypted bytes to a terminal",
                    "give --out FILE, send standard output to a file or a pipe, or add --force");
  }

  const keyholder::Key key = ReadKeyHolderKey(keyFile);
  keyholder::Decryptor decryptor = MakeDecryptor(key, tablePath, counterHex);
  PieceReader text(input.path, "input");
  OutputWriter output(out);
  // The text is no secret; the plaintext buffer is wiped when it goes.
  const auto piece = std::make_unique<std::uint8_t[]>(PieceCharacters);
  // Sized for the most that one piece can yield, so each Update can write from the start of the
  // buffer again.
  keyholder::SecretBytes plaintext(keyholder::Decryptor::MaxOutput(PieceCharacters));
  std::size_t read = 0, written = 0;
  try {
    // A read of zero bytes ends the loop. Four characters carry three bytes, so a full piece of
    // 262144 characters without line ends or padding stands for 65536 groups, or 196608 bytes.
    while (const std::size_t size = text.Read(piece.get(), PieceCharacters)) {
      read += size;
      const std::size_t decrypted =
          decryptor.Update(std::string_view(reinterpret_cast<const char*>(piece.get()), size), plaintext.data());
      output.Write(plaintext.data(), decrypted);
      written += decrypted;
    }
    // Only the end of the text shows whether it stopped properly, so this must come before Commit;
    // its Base64Error is reported like one from Update.
    decryptor.Finish();
  } catch (const keyholder::Base64Error& e) {
    throw WorkError(e.what());
  }
  // The two counts tell apart an empty input and one with characters but no data: a lone line end
  // gives read 1 and written 0.
  if (read == 0) throw WorkError("input is empty");
  if (written == 0) throw WorkError("input holds no ciphertext");
  // Each failure above throws past this call, which is what keeps an OUT file from appearing after
  // a fault.
  output.Commit();
  return 0;
}

}  // namespace sorvane::tools
