#include "LargeMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace ombrel {
namespace {

std::size_t rounded_to_pages(std::size_t bytes) noexcept {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

// Ordinary pages, never advised onto 2 MiB ones: on the virtual machines we
// run on, a fresh 2 MiB page is backed by the host afresh after a short idle
// spell, and a single large call then waits several times as long.
void* map_large_memory(std::size_t bytes) noexcept {
  void* mapped = mmap(nullptr, rounded_to_pages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

void unmap_large_memory(void* memory, std::size_t bytes) noexcept {
  if (memory) munmap(memory, rounded_to_pages(bytes));
}

}  // namespace ombrel
