#include "component/DumpExcludedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>

namespace sorvane {
namespace {

// The size of the mapping that serves `bytes`; 0 when none can be that large.
std::size_t MappedSize(std::size_t bytes) noexcept {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  bytes = std::max(bytes, page);
  if (bytes <= DumpExcludedMemory::MaxKeptBlock) return std::bit_ceil(bytes);
  if (bytes > SIZE_MAX - page) return 0;
  return (bytes + page - 1) / page * page;
}

// The size class of a mapping that may be kept; SIZE_MAX when it may not.
std::size_t ClassOf(std::size_t mapped) noexcept {
  if (mapped > DumpExcludedMemory::MaxKeptBlock) return SIZE_MAX;
  return static_cast<std::size_t>(std::countr_zero(mapped)) - DumpExcludedMemory::SmallestClassBits;
}

constinit DumpExcludedMemory instance;

}  // namespace

void* DumpExcludedMemory::Allocate(std::size_t bytes) noexcept {
  const std::size_t mapped = MappedSize(bytes);
  if (mapped == 0) return nullptr;
  if (const std::size_t k = ClassOf(mapped); k < Classes) {
    for (std::atomic<void*>& slot : kept[k]) {
      if (!slot.load(std::memory_order_relaxed)) continue;
      if (void* block = slot.exchange(nullptr, std::memory_order_acquire)) {
        keptBytes.fetch_sub(mapped, std::memory_order_relaxed);
        return block;
      }
    }
  }
  void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // A kernel without the advice (before Linux 3.4) still gets its memory.
  madvise(block, mapped, MADV_DONTDUMP);
  return block;
}

void DumpExcludedMemory::Release(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  const std::size_t mapped = MappedSize(bytes);
  if (const std::size_t k = ClassOf(mapped); k < Classes) {
    if (keptBytes.fetch_add(mapped, std::memory_order_relaxed) + mapped <= MaxKeptBytes) {
      for (std::atomic<void*>& slot : kept[k]) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) return;
      }
    }
    keptBytes.fetch_sub(mapped, std::memory_order_relaxed);
  }
  munmap(block, mapped);
}

SecretMemory& ComponentMemory() noexcept { return instance; }

}  // namespace sorvane
