// Task memory: what one side of an ABI allocates and the other frees (the
// interface list of GetIids, say). The runtime's provider owns the heap.
#pragma once

#include <cstddef>

#include "ombrel/runtime/Export.h"

namespace ombrel {

// Null when the memory cannot be had.
OMBREL_RUNTIME_API void* allocate_task_memory(std::size_t bytes) noexcept;
OMBREL_RUNTIME_API void free_task_memory(void* memory) noexcept;

}  // namespace ombrel
