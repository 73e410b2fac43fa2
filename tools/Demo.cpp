#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cipher/SecureWipe.h"
#include "fileio/RemoveOnSignal.h"
#include "tablegen/RandomSource.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableFile.h"
#include "tablegen/TableMaker.h"
#include "tools/Base64.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/ComponentClient.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

constexpr const char* Help =
    "usage: sorvane demo [--component PATH]\n\n"
    "The whole round trip on a fresh random key, in a private temporary folder\n"
    "that is removed afterwards: a table with random encodings is made, a sample\n"
    "message is encrypted through the component, its Base64 text is shown,\n"
    "decrypted again with the key, and the match is reported.\n\n"
    "Example:\n"
    "  sorvane demo\n";

constexpr std::string_view SampleMessage =
    "The application never holds the key: it hands the component a cipher table.";

// A folder of the caller's own (mode 0700), removed with everything in it when
// the demo ends, and also when a signal ends it (fileio/RemoveOnSignal.h).
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-demo-XXXXXX").string();
    // Lives until the constructor returns, so it spans both the creation of the folder and its
    // entry in removals_: a signal between the two would otherwise leave the folder behind.
    const fileio::SignalsHeld held;
    if (::mkdtemp(pattern.data()) == nullptr) throw WorkError("cannot create a private temporary folder");
    path_ = pattern;
    removals_.emplace_back(pattern, fileio::RemoveOnSignal::Kind::Folder);
  }
  // A copy would remove the same folder in its own destructor while the other object still used
  // it.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  // The body runs before the members are destroyed, so the signal entries still stand while the
  // folder is being deleted. The error_code keeps a failed removal from throwing out of a
  // destructor.
  ~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // The path of a file in the folder, removed on a signal too.
  std::filesystem::path File(const std::string& name) {
    const std::filesystem::path file = path_ / name;
    // Entered before the caller has created the file, so there is no moment when the file exists
    // without its entry.
    removals_.emplace_back(file.string());
    return file;
  }

 private:
  std::filesystem::path path_;
  // The first entry is the folder itself; File appends the others.
  std::vector<fileio::RemoveOnSignal> removals_;
};

std::string Hex(const tablegen::Block& block) {
  std::string text;
  // Two hex digits and the terminating NUL; %02x keeps the leading zero, so 0x0a gives "0a" and a
  // block always two characters per byte.
  char digits[3];
  for (std::uint8_t byte : block) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

}  // namespace

int RunDemo(const Arguments& arguments) {
  const CommandLine line(arguments, {{"--component"}, {}});
  if (line.Help()) return PrintHelp(Help);
  const std::string component = LocateComponent(line.Value("--component"));
  PrivateFolder folder;

  const std::filesystem::path keyPath = folder.File("key.hex");
  tablegen::Block counter{};
  {
    tablegen::Key fresh{};
    const ScopedWipe wipeFresh(fresh);
    tablegen::SystemRandomSource random;
    random.Fill(fresh.data(), fresh.size());
    random.Fill(counter.data(), counter.size());
    WriteKeyFile(keyPath, fresh, fileio::Overwrite::Refuse);
  }
  std::printf("key holder: made a random key in %s and the initial counter %s\n", keyPath.c_str(),
              Hex(counter).c_str());
  tablegen::Key key = ReadKeyFile(keyPath);
  const ScopedWipe wipeKey(key);

  const std::filesystem::path tablePath = folder.File("table.bin");
  {
    ByteVector table = tablegen::MakeTable(key, counter);
    const ScopedWipe wipeTable(table);
    tablegen::WriteTableFile(tablePath, table);
    std::printf("key holder: wrote a %zu-byte cipher table with random encodings\n", table.size());
  }

  const ByteVector message(SampleMessage.begin(), SampleMessage.end());
  ByteVector table = tablegen::ReadTableFile(tablePath);
  const ScopedWipe wipeTable(table);
  const std::string base64 = EncryptWithComponent(component, table, message);
  std::printf("application: encrypted \"%.*s\" through the component:\n  %s\n", static_cast<int>(SampleMessage.size()),
              SampleMessage.data(), base64.c_str());

  const ByteVector decrypted = tablegen::ReferenceCtrEncrypt(key, counter, DecodeBase64(base64));
  const bool match = decrypted == message;
  std::printf("key holder: decrypted with plain LEA-128-CTR: %s\n",
              match ? "matches the message" : "DOES NOT match the message");
  return match ? 0 : 1;
}

}  // namespace sorvane::tools
