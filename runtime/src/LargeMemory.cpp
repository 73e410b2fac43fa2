#include "LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace ombrel {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

constexpr std::size_t rounded_to_huge_pages(std::size_t bytes) noexcept {
  return (bytes + huge_page - 1) / huge_page * huge_page;
}

// A mapping aligned to 2 MiB (so that every 2 MiB of it can be one page):
// mapped with a spare 2 MiB, whose unaligned ends are unmapped again.
void* map_huge(std::size_t size) noexcept {
  void* mapped = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
  if (aligned != start) munmap(mapped, aligned - start);
  if (const std::size_t tail = start + huge_page - aligned; tail != 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Advice only: without huge pages the mapping still serves, page by page.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* map_large_memory(std::size_t bytes) noexcept {
  if (bytes > SIZE_MAX - 2 * huge_page) return nullptr;
  return map_huge(rounded_to_huge_pages(bytes));
}

void unmap_large_memory(void* memory, std::size_t bytes) noexcept {
  if (memory) munmap(memory, rounded_to_huge_pages(bytes));
}

void* allocate_memory(std::size_t bytes) noexcept {
  return bytes < large_memory_threshold ? std::malloc(bytes) : map_large_memory(bytes);
}

void release_memory(void* memory, std::size_t bytes) noexcept {
  if (bytes < large_memory_threshold) {
    std::free(memory);
  } else {
    unmap_large_memory(memory, bytes);
  }
}

}  // namespace ombrel
