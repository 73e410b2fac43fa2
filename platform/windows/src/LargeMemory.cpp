// Large byte storage of the runtime's classes (the test doubles) on the
// platform: committed pages of their own, which the system gives zeroed.
#include "LargeMemory.h"

#include "Platform.h"

namespace ombrel {

void* map_large_memory(std::size_t bytes) noexcept {
  return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void unmap_large_memory(void* memory, std::size_t) noexcept {
  if (memory) VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace ombrel
