/*
 * Checks a cipher table against its key and stops at the first failure by throwing, so the report
 * on standard output appears only once the checks that apply have passed. RunVerify settles the
 * options first, then reads key and table and gets the table's initial counter from
 * keyholder::VerifyTable. That counter is compared with the one given, if any, and is then the
 * starting point for CheckComponent, which encrypts with the table through the component and
 * decrypts with the key.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cipher/SecureWipe.h"
#include "sorvane/keyholder/KeyHolder.h"
#include "tablegen/RandomSource.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/ComponentClient.h"
#include "tools/Streams.h"
#include "tools/TableLookalike.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane verify --key-file KEYFILE --table TABLE [--counter HEX]\n"
    "                      [--component PATH | --no-component]\n\n"
    "For the key holder, before handing a table over: checks that TABLE is long\n"
    "enough, carries the signature, starts from the initial counter HEX (when\n"
    "given), and computes LEA-128-CTR under the key in KEYFILE. Two copies of the\n"
    "cipher are checked: this command's own, on each of its paths, over 64 KiB from\n"
    "the table's initial counter and 4096 random counters; and the component that\n"
    "an application loads (PATH, else $SORVANE_COMPONENT, else libsorvane.so next\n"
    "to this program), by encrypting 64 KiB through it and decrypting the text.\n"
    "A component named by --component or $SORVANE_COMPONENT must be checked; the\n"
    "one next to this program is checked when it is there. The report\n"
    "says which copies were checked. Exit 0 when the table passes; exit 1, saying\n"
    "what is wrong, when not. \"-\" as KEYFILE or as TABLE (not both) reads\n"
    "standard input.\n\n"
    "Example:\n"
    "  sorvane verify --key-file key.hex --table table.bin \\\n"
    "      --counter 000102030405060708090a0b0c0d0e0f\n";

// The message encrypted through the component: enough blocks to fill every
// path's groups, and a partial last block.
constexpr std::size_t ComponentMessageLength = 65536 + 37 * 16 + 5;

std::string Hex(const keyholder::Counter& counter) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  // High half of the byte first, so 0x0A becomes "0a" and leading zeros stay.
  for (std::uint8_t byte : counter) text += {Digits[byte >> 4], Digits[byte & 0xF]};
  return text;
}

// The error_code overload does not throw: a path that cannot be examined counts as absent.
bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Encrypts a random message through the component and decrypts its text
// with plain LEA-128-CTR: the message must come back.
void CheckComponent(const std::string& component, const ByteVector& table, const keyholder::Key& key,
                    const keyholder::Counter& counter) {
  // 66133 bytes: 4133 whole blocks and 5 bytes of a last one.
  ByteVector message(ComponentMessageLength);
  tablegen::SystemRandomSource().Fill(message.data(), message.size());
  const std::string text = EncryptWithComponent(component, table, message);
  const keyholder::SecretBytes back = keyholder::Decrypt(key, counter, text);
  // The sizes are compared first, because std::equal takes its second range's length from the
  // first and would read past the end of a shorter result.
  if (back.size() != message.size() || !std::equal(message.begin(), message.end(), back.data())) {
    const auto differs = std::mismatch(message.begin(), message.end(), back.data(), back.data() + back.size());
    // Blocks count from 0: a first difference at byte 37 gives block 2. When one text is only a
    // shorter copy of the other, the number is that of the block where the shorter one ends.
    throw WorkError("the component '" + component + "' does not compute LEA-128-CTR under this key with this table: "
                    "block " + std::to_string((differs.first - message.begin()) / 16) + " differs");
  }
}

}  // namespace

int RunVerify(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--key-file", "--table", "--counter", "--component"}, {"--no-component"}});
  if (line.Help()) return PrintHelp(Help);
  const std::string tablePath = line.Required("--table");
  const std::string keyFile = line.Required("--key-file");
  std::optional<keyholder::Counter> expected;
  if (const auto hex = line.Value("--counter")) expected = ParseCounter(*hex);
  if (line.Flag("--no-component") && line.Value("--component")) {
    throw UsageError("--component and --no-component cannot both be given");
  }
  RefuseSharedStandardInput({{"--key-file", keyFile}, {"--table", tablePath}});

  const keyholder::Key key = ReadKeyHolderKey(keyFile);
  ByteVector table = ReadTable(tablePath);
  // Declared after the table, so it is destroyed first, while the bytes still exist, also when a
  // check below throws.
  const ScopedWipe wipeTable(table);
  keyholder::Counter counter{};
  try {
    counter = keyholder::VerifyTable(key, table);
  } catch (const keyholder::NotATableError& e) {
    // The description becomes the hint that main prints on a second line; when it is empty, no
    // such line appears.
    throw WorkError(e.what(), DescribeNonTable(table, "the --table file"));
  } catch (const keyholder::KeyHolderError& e) {
    throw WorkError(e.what());
  }
  if (expected && *expected != counter) {
    throw WorkError("the table's initial counter is " + Hex(counter) + ", not the one given");
  }
  // The component an application would load, when asked for or found.
  std::optional<std::string> component;
  if (!line.Flag("--no-component")) {
    const char* fromEnvironment = std::getenv("SORVANE_COMPONENT");
    // A variable that is set but empty counts as not named.
    const bool named = line.Value("--component") || (fromEnvironment != nullptr && *fromEnvironment != '\0');
    const std::string located = LocateComponent(line.Value("--component"));
    // A named component goes on to the check even if no file is there, so a mistyped path is not
    // passed over as "none found".
    if (named || Exists(located)) component = located;
  }
  if (component) CheckComponent(*component, table, key, counter);

  std::printf("table computes LEA-128-CTR under this key, from the initial counter %s\n", Hex(counter).c_str());
  std::puts("checked: this command's own copy of the cipher, on each of its paths");
  if (component) {
    std::printf("checked: the component %s, as an application loads it\n", component->c_str());
  } else {
    std::puts(line.Flag("--no-component") ? "not checked: the component (--no-component)"
                                          : "not checked: the component (none found; --component PATH names one)");
  }
  return 0;
}

}  // namespace sorvane::tools
