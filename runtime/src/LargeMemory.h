// Storage for the runtime's own objects. Sizes from 32 MiB on (where the C
// library maps every allocation afresh anyway) get a mapping of their own,
// which is known to be zero, so that nothing zero-fills it again.
#pragma once

#include <cstddef>

namespace ombrel {

inline constexpr std::size_t large_memory_threshold = std::size_t{32} << 20;

// A mapping of its own for `bytes` (at least large_memory_threshold), zeroed;
// null when it cannot be had.
void* map_large_memory(std::size_t bytes) noexcept;
void unmap_large_memory(void* memory, std::size_t bytes) noexcept;

// Below the threshold from malloc, from it on mapped. Null when the memory
// cannot be had. `bytes` is not 0.
void* allocate_memory(std::size_t bytes) noexcept;
// Releases what allocate_memory(bytes) gave, with the same `bytes`.
void release_memory(void* memory, std::size_t bytes) noexcept;

}  // namespace ombrel
