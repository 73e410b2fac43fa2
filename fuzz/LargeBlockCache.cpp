// Large blocks (tables and their copies, a few hundred KiB each) for the fuzz
// targets. AddressSanitizer maps every large block afresh and unmaps it when
// freed, so each input paid for hundreds of page faults; here they come from
// one reserved arena and are reused. AddressSanitizer's checks stay: each
// block has poisoned red zones on both sides, and a freed block is poisoned
// whole until it is handed out again, so an overflow or a use after free is
// still reported. A block in use is a root region for LeakSanitizer, a freed
// one is not. Small blocks go to the ordinary (sanitized) allocator.
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t Threshold = 64 * 1024;
constexpr std::size_t Largest = 64 * 1024 * 1024;  // anything larger goes to malloc
constexpr std::size_t ArenaSize = std::size_t{4} << 30;  // address space only
constexpr std::size_t RedZone = 64;
constexpr std::size_t PageSize = 4096;
constexpr std::size_t FreeSlots = 64;

struct FreeBlock {
  char* start = nullptr;
  std::size_t span = 0;
};

class Arena {
 public:
  Arena() {
    void* reserved = mmap(nullptr, ArenaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved != MAP_FAILED) {
      begin_ = static_cast<char*>(reserved);
      next_ = begin_;
      end_ = begin_ + ArenaSize;
    }
  }

  bool Owns(const void* p) const { return p >= begin_ && p < end_; }

  void* Allocate(std::size_t size) {
    const std::size_t span = (size + 2 * RedZone + PageSize - 1) / PageSize * PageSize;
    char* start = nullptr;
    {
      std::lock_guard guard(lock_);
      for (FreeBlock& block : free_) {
        if (block.span == span) {
          start = block.start;
          block = {};
          break;
        }
      }
      if (!start && next_ && static_cast<std::size_t>(end_ - next_) >= span) {
        start = next_;
        next_ += span;
      }
    }
    if (!start) return nullptr;
    // Pointers kept in a block in use keep their targets alive for LeakSanitizer.
    __lsan_register_root_region(start, span);
    // The span is kept just before the user's bytes, inside the left red zone.
    ASAN_UNPOISON_MEMORY_REGION(start, sizeof(std::size_t));
    *reinterpret_cast<std::size_t*>(start) = span;
    ASAN_POISON_MEMORY_REGION(start, span);
    char* user = start + RedZone;
    ASAN_UNPOISON_MEMORY_REGION(user, size);
    return user;
  }

  void Free(void* p) {
    char* start = static_cast<char*>(p) - RedZone;
    ASAN_UNPOISON_MEMORY_REGION(start, sizeof(std::size_t));
    const std::size_t span = *reinterpret_cast<std::size_t*>(start);
    // A cached block is no root, so stale pointers in it hide no leak.
    __lsan_unregister_root_region(start, span);
    ASAN_POISON_MEMORY_REGION(start, span);
    std::lock_guard guard(lock_);
    for (FreeBlock& block : free_) {
      if (!block.start) {
        block = {start, span};
        return;
      }
    }
    // No free slot: the block stays poisoned and unused.
  }

 private:
  char* begin_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::mutex lock_;
  FreeBlock free_[FreeSlots];
};

Arena& TheArena() {
  static Arena* arena = new Arena;  // never destroyed: blocks may be freed at exit
  return *arena;
}

void* AllocateOrNull(std::size_t size) noexcept {
  if (size >= Threshold && size <= Largest) {
    if (void* p = TheArena().Allocate(size)) return p;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = AllocateOrNull(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  if (TheArena().Owns(p)) {
    TheArena().Free(p);
  } else {
    std::free(p);
  }
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
