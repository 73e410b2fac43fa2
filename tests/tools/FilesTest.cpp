// Paths as a careful user meets them: special files as outputs and inputs, an
// output that is an input, long names, key files in other encodings or open
// to others, and a standard output that cannot be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "fileio/FileDescriptor.h"
#include "tests/tools/ToolFixture.h"

namespace sorvane::tools {
namespace {

using namespace test;

// Everything written into a FIFO until its writer closes it.
std::future<std::string> DrainFifo(const fs::path& fifo) {
  // Opening a FIFO for reading waits until a writer opens it, so the read has a thread of its own
  // and the caller is free to start that writer. The path is captured by value because the thread
  // runs on after this function has returned. The text ends only once no writer holds the FIFO
  // open.
  return std::async(std::launch::async, [fifo] {
    std::ifstream in(fifo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  });
}

// Takes one ciphertext through ordinary standard output first, then has the cases send the same
// encryption to unusual places. This works because the same table and message give the same text
// each time, so a special output is right exactly when it matches the stored one.
class SpecialOutputTest : public ToolTest {
 protected:
  // The base class goes first, since the files below are made in the test's folder. A failed
  // ASSERT in SetUp keeps the test body from running, so no case compares against an empty
  // reference.
  void SetUp() override {
    ToolTest::SetUp();
    MakeKeyAndTables(kCounter);
    Write("message.txt", "to a special file");
    const Result reference = Run("encrypt --table table.bin --in message.txt");
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    base64_ = reference.out;
  }
  // What encrypt printed for message.txt, with its closing newline, so comparisons cover the whole
  // stream.
  std::string base64_;
};

TEST_F(SpecialOutputTest, FifoIsWrittenInPlace) {
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  // The reader is started before the command: Run returns only when the command has ended, and a
  // plain open of a FIFO for writing waits for a reader.
  auto drained = DrainFifo(folder_ / "fifo");
  const Result result = Run("encrypt --table table.bin --in message.txt --out fifo");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(drained.get(), base64_);
  struct stat info {};
  // lstat looks at the name itself. A command that wrote a temporary file and renamed it over the
  // output would leave a regular file here, even though its exit code was 0.
  ASSERT_EQ(::lstat((folder_ / "fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(SpecialOutputTest, CharacterDeviceStaysADevice) {
  // A null device of our own where we may make one (as root); the system's otherwise.
  fs::path device = folder_ / "null";
  // Major 1, minor 3 is the null device on Linux. Root could really replace a node in /dev, so a
  // run as root works on a node in the test's folder; without the right to make one, mknod fails
  // and the system's device is used.
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
  for (const char* args : {"encrypt --table table.bin --in message.txt --out ",
                           "decrypt --key-file key.hex --counter 00112233445566778899aabbccffffff --out "}) {
    // The ciphertext is handed over as standard input. Only decrypt reads it, having no --in
    // option; encrypt takes its data from message.txt.
    const Result result = Run(args + device.string(), base64_);
    EXPECT_EQ(result.exitCode, 0) << args << result.err;
    struct stat info {};
    ASSERT_EQ(::lstat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << args;
  }
}

// "to-stdout" is what /dev/stdout is, a link to /proc/self/fd/1, but in the
// test's folder: a command that replaced links would replace only that one.
TEST_F(SpecialOutputTest, StandardOutputByNameIsTheStreamItself) {
  // /proc/self stands for whichever process follows the link, so inside the command it leads to
  // the command's own standard output, not the test's.
  fs::create_symlink("/proc/self/fd/1", folder_ / "to-stdout");
  for (const char* out : {"to-stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    const std::size_t before = Entries();
    const Result result = Run(std::string("encrypt --table table.bin --in message.txt --out ") + out);
    EXPECT_EQ(result.exitCode, 0) << out << ": " << result.err;
    EXPECT_EQ(result.out, base64_) << out;
    // An unchanged count shows that neither a temporary file nor a file under the output's name
    // was left in the folder.
    EXPECT_EQ(Entries(), before) << out;
    EXPECT_TRUE(fs::is_symlink(folder_ / "to-stdout"));
  }
  // Appending to standard output appends: nothing earlier in the file is lost.
  Write("log.txt", "earlier line\n");
  // The shell opens log.txt for appending before the command starts. If the command opened the
  // link's target afresh and truncated it, or wrote from offset 0, the earlier line would be lost.
  const Result appended = Run("encrypt --table table.bin --in message.txt --out to-stdout", "", {"", "", ">>log.txt"});
  EXPECT_EQ(appended.exitCode, 0) << appended.err;
  EXPECT_EQ(Read("log.txt"), "earlier line\n" + base64_);
}

// Pairs an output name with the shell settings that close its descriptor, and with a part of the
// error that must follow.
struct ClosedDescriptorCase {
  const char* out;
  RunOptions options;
  const char* message;
};

// A link to a descriptor that is not open is never replaced by a file with
// the key, the table or the plaintext. A closed standard output is held by
// /dev/null opened for reading, so /dev/stdout leads there and every write
// fails; another closed descriptor is refused by name. Links of the test's
// own stand for /dev/stdout, so a fault could never replace the system's.
TEST_F(SpecialOutputTest, LinkToAClosedDescriptorIsNeverReplaced) {
  // The second link takes one more step than the first, since /dev/stdout is usually a link
  // itself. A check that followed a single link would miss where it ends.
  const std::vector<std::pair<const char*, const char*>> links = {
      {"to-stdout", "/proc/self/fd/1"}, {"to-dev-stdout", "/dev/stdout"}, {"to-fd-9", "/proc/self/fd/9"}};
  for (const auto& [name, target] : links) fs::create_symlink(target, folder_ / name);
  Write("cipher.txt", base64_);
  const RunOptions stdoutClosed{"", "", ">&-"};
  // Closing 9 in the shell that starts the command keeps a descriptor inherited from the test
  // runner from giving the path somewhere to lead.
  const RunOptions nineClosed{"", "exec 9>&-", ">stdout.bin"};
  const ClosedDescriptorCase cases[] = {
      {"to-stdout", stdoutClosed, "Bad file descriptor"},
      {"to-dev-stdout", stdoutClosed, "Bad file descriptor"},
      {"/proc/self/fd/1", stdoutClosed, "Bad file descriptor"},
      {"/dev/fd/1", stdoutClosed, "Bad file descriptor"},
      {"to-fd-9", nineClosed, "it leads to '/proc/self/fd/9', a file descriptor that is not open"},
      {"/dev/fd/9", nineClosed, "a file descriptor that is not open"},
  };
  // One command for each kind of output: plaintext, ciphertext, table and key. With six cases this
  // makes 24 runs. Even with --force, new-key has to fail.
  const std::string commands[] = {"decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt",
                                  "encrypt --table table.bin --in message.txt",
                                  "make-table --key-file key.hex --counter " + kCounter, "new-key --force"};
  for (const ClosedDescriptorCase& c : cases) {
    for (const std::string& command : commands) {
      const std::string args = command + " --out " + c.out;
      const std::size_t before = Entries();
      const Result result = Run(args, "", c.options);
      EXPECT_EQ(result.exitCode, 1) << args;
      EXPECT_NE(result.err.find(c.message), std::string::npos) << args << ": " << result.err;
      EXPECT_EQ(result.out, "") << args;
      for (const auto& [name, target] : links) {
        // is_symlink does not follow the link, so it also holds for a link that leads nowhere. All
        // the links are looked at after each run, not just the one used, so damage is reported
        // with the command that did it.
        EXPECT_TRUE(fs::is_symlink(folder_ / name)) << args << ": " << name;
      }
      EXPECT_EQ(Entries(), before) << args << ": " << Listing();
    }
  }
}

// One command whose output is also one of its inputs, perhaps under another name. The victim is
// compared before and after the run, and the error has to name the option that gave the input.
struct SameFileCase {
  const char* name;
  std::string args;
  const char* victim;  // the input that the output would have destroyed
  const char* option;
};

TEST_F(ToolTest, OutputThatIsAnInputIsRefusedBeforeAnyWork) {
  MakeKeyAndTables(kCounter);
  Write("message.txt", "message");
  ASSERT_EQ(Run("encrypt --table table.bin --in message.txt --out cipher.txt").exitCode, 0);
  fs::create_symlink("table.bin", folder_ / "table-link");
  // A hard link has no target path to resolve. That key-link and key.hex are one file shows only
  // in their device and inode numbers, so comparing paths, even resolved ones, would not catch it.
  fs::create_hard_link(folder_ / "key.hex", folder_ / "key-link");
  const std::string decrypt = "decrypt --counter " + kCounter + " ";
  const SameFileCase cases[] = {
      {"encrypt over its table", "encrypt --table table.bin --in message.txt --out table.bin", "table.bin", "--table"},
      {"encrypt over its data", "encrypt --table table.bin --in message.txt --out message.txt", "message.txt", "--in"},
      {"encrypt over a link to its table", "encrypt --table table.bin --in message.txt --out table-link", "table.bin",
       "--table"},
      {"decrypt over its key", decrypt + "--key-file key.hex --in cipher.txt --out key.hex", "key.hex", "--key-file"},
      {"decrypt over a hard link of its key", decrypt + "--key-file key.hex --in cipher.txt --out key-link", "key.hex",
       "--key-file"},
      {"decrypt over its text", decrypt + "--key-file key.hex --in cipher.txt --out cipher.txt", "cipher.txt", "--in"},
      {"make-table over its key", "make-table --key-file key.hex --counter " + kCounter + " --out key.hex", "key.hex",
       "--key-file"},
      {"make-table over its key by link", "make-table --key-file key-link --counter " + kCounter + " --out key.hex",
       "key.hex", "--key-file"},
  };
  for (const SameFileCase& c : cases) {
    const std::string before = Read(c.victim);
    // The last case turns the link round: the input goes by the linked name and the output by the
    // plain one, so both sides have to be identified by file.
    const Result result = Run(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_NE(result.err.find("same file as " + std::string(c.option)), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(Read(c.victim), before) << c.name;
  }
  // Standard output appended to the table it reads.
  const std::string table = Read("table.bin");
  // It has to be \">>\" here: with \">\" the shell itself would empty the table before the command
  // could refuse.
  const Result appended = Run("encrypt --table table.bin --in message.txt", "", {"", "", ">>table.bin"});
  EXPECT_EQ(appended.exitCode, 1);
  EXPECT_NE(appended.err.find("standard output"), std::string::npos) << appended.err;
  EXPECT_EQ(Read("table.bin"), table);
}

TEST_F(ToolTest, FifoAndStandardInputByNameAreReadAsStreams) {
  MakeKeyAndTables(kCounter);
  const std::string table = Read("table.bin");
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer is there before the command opens the FIFO, so the command
  // never meets it without one (and reads it as empty): a reader of the
  // test's own lets the writer open at once, and reads nothing.
  const fileio::FileDescriptor holder(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(holder.get(), 0);
  const int writerEnd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writerEnd, 0);
  // A FIFO buffers a limited number of bytes, and a write beyond that waits for a reader. The
  // write therefore needs its own thread while Run waits for the command. The table is captured by
  // reference, which holds because writer.get() below comes before the string goes out of scope.
  auto writer = std::async(std::launch::async, [&table, writerEnd] {
    fileio::WriteWhole(writerEnd, reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
    ::close(writerEnd);  // the command's end of input
  });
  const Result inspected = Run("inspect fifo");
  // Waits for the thread and rethrows here whatever it threw, so a failed write is not lost.
  writer.get();
  EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
  // A FIFO has no length to ask for in advance, so the right number here shows that the command
  // counted what it read up to the end of input.
  EXPECT_NE(inspected.out.find("length:          " + std::to_string(table.size())), std::string::npos) << inspected.out;
  EXPECT_NE(inspected.out.find("signature:       passes"), std::string::npos) << inspected.out;

  // With no writer at all the FIFO reads as empty: refused at once, not waited on for ever.
  const Result noWriter = Run("inspect fifo");
  EXPECT_EQ(noWriter.exitCode, 1);
  EXPECT_NE(noWriter.err.find("empty"), std::string::npos) << noWriter.err;

  const Result fromStdin = Run("inspect /dev/stdin", table);
  EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
  Write("message.txt", "by name");
  // The second argument of Run becomes the command's standard input, so the table arrives there
  // while the data still comes from a file.
  const Result viaName = Run("encrypt --table /dev/stdin --in message.txt", table);
  const Result viaFile = Run("encrypt --table table.bin --in message.txt");
  EXPECT_EQ(viaName.exitCode, 0) << viaName.err;
  EXPECT_EQ(viaName.out, viaFile.out);
}

// The files of /proc show a length of 0 and hold bytes nonetheless: they are
// read to their end, as cat reads them, and refused past the same limit as
// any other input.
TEST_F(ToolTest, FilesOfProcAreReadToTheirEnd) {
  MakeKeyAndTables(kCounter);
  const Result encrypted = Run("encrypt --table table.bin --in /proc/self/cmdline --out cipher.txt");
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  const Result decrypted = Run("decrypt --key-file key.hex --counter " + kCounter + " --in cipher.txt");
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
  // The command line that encrypt was given, each argument ending in a NUL.
  std::string arguments;
  // These words have to match the encrypt command above one for one and in order, the tool's path
  // first. A change to that command needs the same change here.
  for (const char* argument :
       {SORVANE_TOOL, "encrypt", "--table", "table.bin", "--in", "/proc/self/cmdline", "--out", "cipher.txt"}) {
    // The NUL is added as a character: the literal \"\\0\" would be taken as an empty string and
    // add nothing.
    arguments += std::string(argument) + '\0';
  }
  EXPECT_EQ(decrypted.out, arguments);

  // The reported length of 0 gives no warning that this file is too long, so the limit of 512
  // bytes has to be kept while reading.
  const Result tooLong = Run("make-table --key-file /proc/self/maps --counter " + kCounter + " --out other.bin");
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_NE(tooLong.err.find("key file is longer than 512 bytes: '/proc/self/maps'"), std::string::npos) << tooLong.err;
  EXPECT_FALSE(Exists("other.bin"));
}

TEST_F(ToolTest, OutputNameAtTheFileSystemLimitWorks) {
  MakeKeyAndTables(kCounter);
  const long longest = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 when it fails or there is no limit. This stops the test before such a value
  // is cast to a huge unsigned length.
  ASSERT_GT(longest, 20);
  const std::string name(static_cast<std::size_t>(longest), 'k');
  // The name already fills the limit, so a temporary name made by adding anything to it could not
  // be created.
  ASSERT_EQ(Run("new-key --out " + name).exitCode, 0);
  // 32 hexadecimal digits and a newline.
  EXPECT_EQ(Read(name).size(), 33u);
  Write("message.txt", "long name");
  for (int round = 0; round < 2; ++round) {  // a new file, then one replaced
    const Result result = Run("encrypt --table table.bin --in message.txt --out " + name);
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
  // The key, the two tables, the message and the long name, which served for both the key and the
  // ciphertext. A sixth entry would be a leftover temporary file.
  EXPECT_EQ(Entries(), 5u) << Listing();
}

// The contents are a std::string rather than a C string because the UTF-16 cases hold NUL bytes.
struct KeyFileCase {
  const char* name;
  std::string contents;
  std::string message;
};

TEST_F(ToolTest, KeyFilesInOtherEncodingsOrTooLargeAreNamedAsSuch) {
  const std::string hex = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  std::string utf16le = "\xFF\xFE";
  std::string utf16be = "\xFE\xFF";
  std::string utf16NoMark;
  for (char c : hex + "\n") {
    // An ASCII character in UTF-16 is its own byte and a zero byte: '0' is 30 00 in little-endian
    // order and 00 30 in big-endian. The braces matter, as std::string(c, '\\0') would mean c
    // copies of NUL. The 33 characters become 66 bytes, 68 with the mark, well below 512, so
    // length cannot be the reason for refusal.
    utf16le += std::string{c, '\0'};
    utf16be += std::string{'\0', c};
    utf16NoMark += std::string{c, '\0'};
  }
  const KeyFileCase cases[] = {
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + hex + "\n", "UTF-8 byte-order mark"},
      {"UTF-16 little-endian", utf16le, "UTF-16"},
      {"UTF-16 big-endian", utf16be, "UTF-16"},
      {"UTF-16 without a mark", utf16NoMark, "UTF-16"},
      {"huge", std::string(10'000'000, 'a'), "longer than 512 bytes"},
  };
  for (const KeyFileCase& c : cases) {
    Write("key.hex", c.contents);
    // Mode 0600 keeps the warning about a key that others may read out of this test.
    ASSERT_EQ(::chmod((folder_ / "key.hex").c_str(), 0600), 0);
    const Result result = Run("make-table --key-file key.hex --counter " + kCounter + " --out table.bin");
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    // The same bytes through standard input, where there is no file length to look at, must give
    // the same explanation.
    const Result piped = Run("make-table --key-file - --counter " + kCounter + " --out table.bin", c.contents);
    EXPECT_NE(piped.err.find(c.message), std::string::npos) << c.name << " on standard input: " << piped.err;
    EXPECT_FALSE(Exists("table.bin")) << c.name;
  }
}

TEST_F(ToolTest, KeysAndTablesOthersMayReadAreUsedWithAWarning) {
  MakeKeyAndTables(kCounter);
  Write("message.txt", "shared");
  // Group and others, group alone, others alone: a check that looked at only one of the two sets
  // of bits would miss a round.
  for (unsigned mode : {0644u, 0640u, 0604u}) {
    ASSERT_EQ(::chmod((folder_ / "key.hex").c_str(), mode), 0);
    ASSERT_EQ(::chmod((folder_ / "table.bin").c_str(), mode), 0);
    const Result made = Run("make-table --key-file key.hex --counter " + kCounter + " --out other.bin");
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.err.find("warning: key file 'key.hex'"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("chmod 600 key.hex"), std::string::npos) << made.err;
    const Result encrypted = Run("encrypt --table table.bin --in message.txt");
    EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err;
    EXPECT_NE(encrypted.err.find("warning: table file 'table.bin'"), std::string::npos) << encrypted.err;
    EXPECT_NE(encrypted.err.find("chmod 600 table.bin"), std::string::npos) << encrypted.err;
  }
  // The same files with access for the owner alone. The warnings must now be gone, which ties them
  // to the mode and not to the files.
  ASSERT_EQ(::chmod((folder_ / "key.hex").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((folder_ / "table.bin").c_str(), 0600), 0);
  const Result quiet = Run("make-table --key-file key.hex --counter " + kCounter + " --out other.bin");
  EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
  // rfind with position 0 matches only at the very start, so nothing may come before the status
  // line.
  EXPECT_EQ(quiet.err.rfind("wrote a ", 0), 0u) << quiet.err;  // the status line alone
  EXPECT_EQ(Run("encrypt --table table.bin --in message.txt").err, "");
}

TEST_F(ToolTest, DecryptReadsBase64WrappedAtAnyLineLength) {
  MakeKeyAndTables(kCounter);
  const std::string message(200, 'w');
  Write("message.txt", message);
  const Result encrypted = Run("encrypt --table table.bin --in message.txt");
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  const std::string text = encrypted.out.substr(0, encrypted.out.size() - 1);
  // 76 and 64 are multiples of four, so those lines end between Base64 groups. With 5 the breaks
  // fall inside groups: the first line holds one group and one character of the next, so the
  // decoder has to carry a part of a group across a line end.
  for (const auto& [width, lineEnd] : {std::pair<std::size_t, std::string>{76, "\n"}, {64, "\r\n"}, {5, "\n"}}) {
    std::string wrapped;
    // substr stops at the end of the text, so the last line may be shorter than the width and
    // still gets its line end.
    for (std::size_t at = 0; at < text.size(); at += width) wrapped += text.substr(at, width) + lineEnd;
    const Result decrypted = Run("decrypt --key-file key.hex --counter " + kCounter, wrapped);
    EXPECT_EQ(decrypted.exitCode, 0) << width << ": " << decrypted.err;
    EXPECT_EQ(decrypted.out, message) << width;
  }
  // The space comes after two whole groups, the mildest place for it, and is still refused: line
  // ends are skipped, blanks are not.
  const Result spaced = Run("decrypt --key-file key.hex --counter " + kCounter, text.substr(0, 8) + " " + text.substr(8));
  EXPECT_EQ(spaced.exitCode, 1);
  EXPECT_NE(spaced.err.find("Base64 text has"), std::string::npos) << spaced.err;
}

TEST_F(ToolTest, FailedWritesToStandardOutputAreReported) {
  MakeKeyAndTables(kCounter);
  Write("message.txt", "to a full disk");
  for (const char* args : {"--help", "--version", "version", "encrypt --help", "inspect table.bin", "demo",
                           "encrypt --table table.bin --in message.txt"}) {
    // /dev/full opens normally and fails writes with \"no space left\". Output held in a buffer
    // may meet that error only when flushed, so success cannot be decided before the last flush.
    const Result result = Run(args, "", {"", "", ">/dev/full"});
    EXPECT_EQ(result.exitCode, 1) << args;
    EXPECT_NE(result.err.find("sorvane: write error"), std::string::npos) << args << ": " << result.err;
    // A closed standard output: the same failure, reported once.
    const Result closed = Run(args, "", {"", "", ">&-"});
    EXPECT_EQ(closed.exitCode, 1) << args;
    // The whole of standard error is compared, so a second message, or one with other wording,
    // fails the test.
    EXPECT_EQ(closed.err, "sorvane: write error: Bad file descriptor\n") << args;
  }
}

TEST_F(ToolTest, VersionByOptionAndByCommand) {
  const Result option = Run("--version");
  const Result command = Run("version");
  EXPECT_EQ(option.exitCode, 0);
  EXPECT_EQ(option.out.rfind("sorvane ", 0), 0u) << option.out;
  // Asks only that something follows the name, so a new version number needs no change here.
  EXPECT_GT(option.out.size(), std::string("sorvane \n").size());
  EXPECT_EQ(command.out, option.out);
}

TEST_F(ToolTest, SeedTakesPlainDecimalDigitsOnly) {
  Write("key.hex", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
  const std::string make = "make-table --key-file key.hex --counter " + kCounter + " --out table.bin --seed ";
  // Run's arguments pass through a shell, so the quotes deliver ' 7' with its leading space and ''
  // as an empty argument. The C library's strtoull would take the space, the plus and the minus
  // sign. 18446744073709551616 is 2^64, one more than 64 bits hold.
  for (const char* bad : {"' 7'", "+7", "-1", "0x10", "7a", "''", "18446744073709551616", "1e3"}) {
    const Result result = Run(make + bad);
    EXPECT_EQ(result.exitCode, 2) << bad;
    EXPECT_NE(result.err.find("--seed"), std::string::npos) << bad << ": " << result.err;
  }
  // Leading zeros are allowed, and the last value is 2^64 - 1, the largest that fits. Only
  // acceptance is checked, and each run writes over the table of the one before.
  for (const char* good : {"0", "007", "18446744073709551615"}) EXPECT_EQ(Run(make + good).exitCode, 0) << good;
}

}  // namespace
}  // namespace sorvane::tools
