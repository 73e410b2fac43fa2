// Large byte storage of the runtime. Sizes from 32 MiB on (where the C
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

}  // namespace ombrel
