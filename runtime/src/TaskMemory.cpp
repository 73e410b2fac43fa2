#include "ombrel/runtime/TaskMemory.h"

#include <cstdlib>

namespace ombrel {

void* allocate_task_memory(std::size_t bytes) noexcept { return std::malloc(bytes); }

void free_task_memory(void* memory) noexcept { std::free(memory); }

}  // namespace ombrel
