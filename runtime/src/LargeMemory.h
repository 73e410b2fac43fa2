// Storage for the runtime's own objects. Sizes from 32 MiB on (where the C
// library maps every allocation afresh and faults it in page by page) get a
// mapping of their own on 2 MiB pages where the system offers them: one
// fault per 2 MiB instead of 512.
#pragma once

#include <cstddef>

namespace ombrel {

inline constexpr std::size_t large_memory_threshold = std::size_t{32} << 20;

// Null when the memory cannot be had. `bytes` is not 0.
void* allocate_memory(std::size_t bytes) noexcept;
// Releases what allocate_memory(bytes) gave, with the same `bytes`.
void release_memory(void* memory, std::size_t bytes) noexcept;

}  // namespace ombrel
