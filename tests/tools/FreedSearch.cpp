// Preloaded into the command by the tool tests (LD_PRELOAD) to find secret
// bytes left in memory it releases:
//   SORVANE_TEST_FREED_SEARCH=HEX  every block handed to free() (stdio's
//       buffers and operator delete's blocks included) is searched, before it
//       is released, for each whole 16-byte piece of the bytes HEX gives (any
//       31 of them in a row hold one), and so is every region handed to
//       munmap(); at exit "freed search: SEARCHED FOUND UNMAPPED" on standard
//       error counts the blocks and regions searched, those that held one, and
//       the regions among them that were unmapped.
// Built without sanitizers: under AddressSanitizer free() is called before
// the sanitizer's shadow memory exists.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/uio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr std::size_t Piece = 16;

// Set before main() runs and only read afterwards; nothing here allocates.
unsigned char watchedBytes[4096];
std::size_t watchedSize = 0;
std::atomic<long> searchedBlocks{0};
std::atomic<long> foundBlocks{0};
std::atomic<long> unmappedRegions{0};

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
  for (; hex[0] != '\0' && size < sizeof watchedBytes; hex += 2) {
    const int high = HexDigit(hex[0]);
    const int low = hex[1] == '\0' ? -1 : HexDigit(hex[1]);
    if (high < 0 || low < 0) std::abort();  // a wrong setting must never pass as "nothing found"
    watchedBytes[size++] = static_cast<unsigned char>(high * 16 + low);
  }
  if (size < Piece) std::abort();
  watchedSize = size;
}

__attribute__((destructor)) void ReportFreedSearch() {
  if (watchedSize == 0) return;
  char line[80];
  const int length = std::snprintf(line, sizeof line, "freed search: %ld %ld %ld\n", searchedBlocks.load(),
                                   foundBlocks.load(), unmappedRegions.load());
  if (length > 0) (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
}

void Search(void* block) {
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

// A region about to be unmapped, read through process_vm_readv: pages that
// cannot be read (a guard page, a mapping without PROT_READ) are skipped
// instead of faulting. Read a window at a time, each overlapping the last by
// a piece less one byte, so that no piece is missed at a window's edge.
unsigned char window[64 * 1024];

bool RegionHolds(const unsigned char* region, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const std::size_t want = size - at < sizeof window ? size - at : sizeof window;
    iovec local{window, want};
    iovec remote{const_cast<unsigned char*>(region + at), want};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got <= 0) {  // unreadable: on to the next page
      const std::size_t page = 4096;
      at = (at / page + 1) * page;
      continue;
    }
    for (std::size_t piece = 0; piece + Piece <= watchedSize; piece += Piece) {
      if (::memmem(window, static_cast<std::size_t>(got), watchedBytes + piece, Piece) != nullptr) return true;
    }
    if (static_cast<std::size_t>(got) < Piece || at + static_cast<std::size_t>(got) >= size) {
      at += static_cast<std::size_t>(got);
    } else {
      at += static_cast<std::size_t>(got) - (Piece - 1);
    }
  }
  return false;
}

std::mutex windowLock;  // one window for every thread

using Free = void (*)(void*);
std::atomic<Free> nextFree{nullptr};
std::atomic<bool> resolving{false};

}  // namespace

extern "C" void free(void* block) {
  Free next = nextFree.load(std::memory_order_acquire);
  if (next == nullptr) {
    // dlsym may free a block of its own meanwhile: that one is kept, not lost to a loop.
    if (resolving.exchange(true)) return;
    next = reinterpret_cast<Free>(::dlsym(RTLD_NEXT, "free"));
    nextFree.store(next, std::memory_order_release);
  }
  Search(block);
  next(block);
}

extern "C" int munmap(void* region, std::size_t size) {
  using Munmap = int (*)(void*, std::size_t);
  static const Munmap next = reinterpret_cast<Munmap>(::dlsym(RTLD_NEXT, "munmap"));
  if (watchedSize != 0 && region != nullptr && size != 0) {
    const std::lock_guard<std::mutex> guard(windowLock);
    searchedBlocks.fetch_add(1);
    unmappedRegions.fetch_add(1);
    if (RegionHolds(static_cast<const unsigned char*>(region), size)) foundBlocks.fetch_add(1);
  }
  return next(region, size);
}
