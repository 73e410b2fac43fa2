#include "component/DumpExcludedMemory.h"

#if defined(_WIN32)

namespace sorvane {

// Keeping memory out of dumps is Linux's: here the component's memory is the heap.
SecretMemory& ComponentMemory() noexcept { return HeapMemory(); }

}  // namespace sorvane

#else

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace sorvane {
namespace {

constexpr std::size_t OffsetStep = 64;

std::size_t PageSize() noexcept { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// The bytes a block for `bytes` holds: its class's size, or whole pages
// above the largest class; 0 when no mapping can be that large.
std::size_t Capacity(std::size_t bytes) noexcept {
  const std::size_t page = PageSize();
  bytes = std::max(bytes, page);
  if (bytes <= DumpExcludedMemory::MaxKeptBlock) return std::bit_ceil(bytes);
  if (bytes > SIZE_MAX - 2 * page) return 0;
  return (bytes + page - 1) / page * page;
}

// The size class of a capacity that may be kept; SIZE_MAX when it may not.
std::size_t ClassOf(std::size_t capacity) noexcept {
  if (capacity > DumpExcludedMemory::MaxKeptBlock) return SIZE_MAX;
  return static_cast<std::size_t>(std::countr_zero(capacity)) - DumpExcludedMemory::SmallestClassBits;
}

constinit DumpExcludedMemory instance;

}  // namespace

// A mapping holds its block's capacity and one page more, for the offset.
void* DumpExcludedMemory::Allocate(std::size_t bytes) noexcept {
  const std::size_t capacity = Capacity(bytes);
  if (capacity == 0) return nullptr;
  void* start = nullptr;
  if (const std::size_t k = ClassOf(capacity); k < Classes) {
    for (std::atomic<void*>& slot : kept[k]) {
      if (!slot.load(std::memory_order_relaxed)) continue;
      if ((start = slot.exchange(nullptr, std::memory_order_acquire))) {
        keptBytes.fetch_sub(capacity, std::memory_order_relaxed);
        break;
      }
    }
  }
  if (!start) {
    start = mmap(nullptr, capacity + PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    // A kernel without the advice (before Linux 3.4) still gets its memory.
    madvise(start, capacity + PageSize(), MADV_DONTDUMP);
  }
  const std::size_t offset = nextOffset.fetch_add(OffsetStep, std::memory_order_relaxed) % PageSize();
  return static_cast<std::uint8_t*>(start) + offset;
}

void DumpExcludedMemory::Release(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  const std::size_t page = PageSize();
  void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block) / page * page);
  const std::size_t capacity = Capacity(bytes);
  if (const std::size_t k = ClassOf(capacity); k < Classes) {
    if (keptBytes.fetch_add(capacity, std::memory_order_relaxed) + capacity <= MaxKeptBytes) {
      for (std::atomic<void*>& slot : kept[k]) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, start, std::memory_order_release, std::memory_order_relaxed)) return;
      }
    }
    keptBytes.fetch_sub(capacity, std::memory_order_relaxed);
  }
  munmap(start, capacity + page);
}

SecretMemory& ComponentMemory() noexcept { return instance; }

}  // namespace sorvane

#endif
