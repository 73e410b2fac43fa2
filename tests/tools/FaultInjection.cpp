// Preloaded into the command by the tool tests (LD_PRELOAD) to bring about,
// at a chosen moment, what a user's system can do to it:
//   SORVANE_TEST_SIGNAL_AT_FSYNC=SIGNAL[:N]  the N-th fsync (default the first)
//       raises SIGNAL instead: the whole output is written, not yet in place;
//   SORVANE_TEST_SIGNAL_AT_RENAME=SIGNAL  rename(2) raises SIGNAL before it
//       renames: an existing output being replaced, the new one complete
//       under its temporary name;
//   SORVANE_TEST_NO_TMPFILE=1  open() refuses O_TMPFILE, as file systems
//       without unnamed files do;
//   SORVANE_TEST_SIGNAL_AT_WRITE=SIGNAL:N  the N-th write(2) to a regular file
//       raises SIGNAL before it writes: an output written in pieces is cut
//       between two of them;
//   SORVANE_TEST_REPORT_DUMPABLE=1  before raising a signal, writes
//       "dumpable: N" to standard error, N being what PR_GET_DUMPABLE gives.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// SIGNAL[:N] from the setting; N is 1 when not given.
struct Moment {
  int signal = 0;
  long at = 0;
};

Moment MomentOf(const char* variable) {
  const char* setting = std::getenv(variable);
  if (setting == nullptr) return {};
  char* rest = nullptr;
  const long signal = std::strtol(setting, &rest, 10);
  return {static_cast<int>(signal), *rest == ':' ? std::strtol(rest + 1, nullptr, 10) : 1};
}

void Raise(int signal) {
  if (std::getenv("SORVANE_TEST_REPORT_DUMPABLE") != nullptr) {
    char line[32];
    const int size = std::snprintf(line, sizeof line, "dumpable: %d\n", ::prctl(PR_GET_DUMPABLE));
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write next = Next<Write>("write");
    (void)next(STDERR_FILENO, line, static_cast<size_t>(size));
  }
  ::raise(signal);
}

std::atomic<int> fsyncCalls{0};

int OpenRefusingTmpfile(const char* function, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("SORVANE_TEST_NO_TMPFILE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using Open = int (*)(const char*, int, ...);
  static const Open next = Next<Open>(function);
  return next(path, flags, mode);
}

mode_t ModeArgument(int flags, std::va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  const Moment moment = MomentOf("SORVANE_TEST_SIGNAL_AT_FSYNC");
  if (moment.signal != 0 && fsyncCalls.fetch_add(1) + 1 == moment.at) Raise(moment.signal);
  using Fsync = int (*)(int);
  static const Fsync next = Next<Fsync>("fsync");
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  const Moment moment = MomentOf("SORVANE_TEST_SIGNAL_AT_RENAME");
  if (moment.signal != 0) Raise(moment.signal);
  using Rename = int (*)(const char*, const char*);
  static const Rename next = Next<Rename>("rename");
  return next(from, to);
}

std::atomic<int> fileWrites{0};

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  const Moment moment = MomentOf("SORVANE_TEST_SIGNAL_AT_WRITE");
  struct stat info {};
  if (moment.signal != 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fileWrites.fetch_add(1) + 1 == moment.at) {
    Raise(moment.signal);
  }
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write next = Next<Write>("write");
  return next(fd, data, size);
}

extern "C" int open(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenRefusingTmpfile("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenRefusingTmpfile("open64", path, flags, mode);
}
