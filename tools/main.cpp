// sorvane: make keys and cipher tables, encrypt through the component, decrypt
// with the key. Exit codes: 0 success, 1 the work failed, 2 wrong usage.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/ComponentClient.h"

namespace {

constexpr const char* Usage =
    "usage: sorvane <command> [options]\n"
    "       sorvane <command> --help   (or -h, or: sorvane help <command>)\n"
    "       sorvane --version          (or -V)\n\n"
    "An option's value follows it (--out FILE) or is attached (--out=FILE); \"-\"\n"
    "as a file names standard input, or standard output for --out.\n\n"
    "commands:\n";

constexpr const char* UsageEnd =
    "\nExample:\n"
    "  sorvane demo\n\n"
    "Exit status: 0 success, 1 the work failed (a message says why), 2 wrong usage.\n"
    "More in `man sorvane`.\n";

void PrintUsage(std::FILE* out) {
  std::fputs(Usage, out);
  for (const auto& command : sorvane::tools::AllCommands) std::fprintf(out, "  %-11s %s\n", command.name, command.summary);
  std::fputs(UsageEnd, out);
}

const sorvane::tools::Command* FindCommand(const std::string& name) {
  for (const auto& command : sorvane::tools::AllCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// Runs the subcommand that argv names. `helpHint` becomes the help that a
// usage error points to: the subcommand's own once one is named.
int Run(int argc, char** argv, std::string& helpHint) {
  using namespace sorvane::tools;
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  const Arguments rest(argv + 2, argv + argc);
  if (name == "--help" || name == "-h" || name == "help") {
    if (name != "help" || rest.empty() || rest == Arguments{"--help"} || rest == Arguments{"-h"}) {
      PrintUsage(stdout);
      return 0;
    }
    if (rest.size() > 1) throw UsageError("help takes one command name");
    const Command* command = FindCommand(rest[0]);
    if (command == nullptr) throw UsageError("unknown command '" + rest[0] + "'");
    return command->run({"--help"});
  }
  if (name == "--version" || name == "-V") return RunVersion(rest);
  if (name.size() > 1 && name[0] == '-') {
    // The option's name alone: a value after '=' may be a key typed by mistake.
    throw UsageError("unknown option " + name.substr(0, name.find('=')));
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) throw UsageError("unknown command '" + name + "'");
  helpHint = "sorvane " + name + " --help";
  return command->run(rest);
}

void PrintHint(const std::string& hint) {
  if (!hint.empty()) std::fprintf(stderr, "sorvane: %s\n", hint.c_str());
}

int RunReportingFailures(int argc, char** argv) {
  using namespace sorvane::tools;
  std::string helpHint = "sorvane --help";
  try {
    return Run(argc, argv, helpHint);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "sorvane: %s\nTry '%s'.\n", e.what(), helpHint.c_str());
    return 2;
  } catch (const ComponentError& e) {
    std::fprintf(stderr, "sorvane: 0x%08X %s\n", static_cast<unsigned>(e.Code()), e.what());
    PrintHint(e.Hint());
  } catch (const WorkError& e) {
    std::fprintf(stderr, "sorvane: %s\n", e.what());
    PrintHint(e.Hint());
  } catch (const std::bad_alloc&) {
    std::fputs("sorvane: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorvane: %s\n", e.what());
  }
  return 1;
}

// Descriptors 0, 1 and 2 stay taken for the whole run: were one closed, the
// next file opened (a key file, a table, an output, on any thread) would get
// its number, and /dev/stdout would lead to it. A closed one becomes
// /dev/null, opened the other way round, so that using it still fails and
// is reported: a write to a closed standard output loses nothing unseen.
bool ReserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened == fd) continue;
    if (opened >= 0) ::close(opened);
    std::fprintf(stderr, "sorvane: descriptor %d is closed and cannot be held with /dev/null\n", fd);
    return false;
  }
  return true;
}

// Everything written to standard output reached it, the last buffered bytes included.
bool StandardOutputComplete() {
  errno = 0;
  const bool complete = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int error = errno;
  if (std::fclose(stdout) != 0 || !complete) {
    std::fprintf(stderr, "sorvane: write error%s%s\n", error ? ": " : "", error ? std::strerror(error) : "");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // No core dump of this process, whatever the core size limit or a signal:
  // its memory holds keys, tables and plaintext. (Other processes of the
  // user can no longer attach to it or read its memory either.)
  if (::prctl(PR_SET_DUMPABLE, 0) != 0) {
    std::fprintf(stderr, "sorvane: cannot keep core dumps from holding secrets: %s\n", std::strerror(errno));
    return 1;
  }
  // Past a file size limit (ulimit -f), writes fail with an error that is
  // reported and cleaned up after, instead of a signal that ends the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!ReserveStandardDescriptors()) return 1;
  const int status = RunReportingFailures(argc, argv);
  if (!StandardOutputComplete()) return 1;
  return status;
}
