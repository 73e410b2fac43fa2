/*
 * Allocates and frees through COM's task allocator, so one component can free another's memory.
 */
#include "ombrel/runtime/TaskMemory.h"

#include "Platform.h"

namespace ombrel {

void* allocate_task_memory(std::size_t bytes) noexcept { return CoTaskMemAlloc(bytes); }

void free_task_memory(void* memory) noexcept { CoTaskMemFree(memory); }

}  // namespace ombrel
