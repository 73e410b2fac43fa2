// Preloaded into the command by the tool tests (LD_PRELOAD) to bring about,
// at a chosen moment, what a user's system can do to it:
//   SORVANE_TEST_SIGNAL_AT_FSYNC=SIGNAL[:N]  the N-th fsync (default the first)
//       raises SIGNAL instead: the whole output is written, not yet in place;
//   SORVANE_TEST_NO_TMPFILE=1  open() refuses O_TMPFILE, as file systems
//       without unnamed files do;
//   SORVANE_TEST_FREED_SEARCH=HEX  every block handed to free() (stdio's
//       buffers and operator delete's blocks included) is searched first for
//       each whole 16-byte piece of the bytes HEX gives (any 31 bytes of them
//       in a row hold one); at exit "freed search: SEARCHED FOUND" on
//       standard error counts the blocks searched and those that held a piece.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <string.h>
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

// The watched bytes, set before main() runs; none allocated, since free() reads them.
constexpr std::size_t Piece = 16;
unsigned char watchedBytes[4096];
std::size_t watchedSize = 0;
std::atomic<long> searchedBlocks{0};
std::atomic<long> foundBlocks{0};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

__attribute__((constructor)) void ReadWatchedBytes() {
  const char* hex = std::getenv("SORVANE_TEST_FREED_SEARCH");
  if (hex == nullptr) return;
  std::size_t size = 0;
  for (; hex[0] && hex[1] && size < sizeof watchedBytes; hex += 2) {
    const int high = HexDigit(hex[0]), low = HexDigit(hex[1]);
    if (high < 0 || low < 0) std::abort();  // a wrong setting must not pass as "nothing found"
    watchedBytes[size++] = static_cast<unsigned char>(high * 16 + low);
  }
  if (size < Piece) std::abort();
  watchedSize = size;
}

__attribute__((destructor)) void ReportFreedSearch() {
  if (watchedSize == 0) return;
  char line[80];
  const int length = std::snprintf(line, sizeof line, "freed search: %ld %ld\n", searchedBlocks.load(), foundBlocks.load());
  if (length > 0) (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
}

void SearchFreedBlock(void* block) {
  if (block == nullptr || watchedSize == 0) return;
  const std::size_t size = ::malloc_usable_size(block);
  searchedBlocks.fetch_add(1);
  for (std::size_t at = 0; at + Piece <= watchedSize; at += Piece) {
    if (::memmem(block, size, watchedBytes + at, Piece) != nullptr) {
      foundBlocks.fetch_add(1);
      return;
    }
  }
}

}  // namespace

extern "C" void free(void* block) {
  SearchFreedBlock(block);
  using Free = void (*)(void*);
  static std::atomic<Free> next{nullptr};
  Free function = next.load(std::memory_order_relaxed);
  if (function == nullptr) {
    function = Next<Free>("free");
    next.store(function, std::memory_order_relaxed);
  }
  function(block);
}

extern "C" int fsync(int fd) {
  if (const char* setting = std::getenv("SORVANE_TEST_SIGNAL_AT_FSYNC")) {
    char* rest = nullptr;
    const long signal = std::strtol(setting, &rest, 10);
    const long at = *rest == ':' ? std::strtol(rest + 1, nullptr, 10) : 1;
    if (fsyncCalls.fetch_add(1) + 1 == at) ::raise(static_cast<int>(signal));
  }
  using Fsync = int (*)(int);
  static const Fsync next = Next<Fsync>("fsync");
  return next(fd);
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
