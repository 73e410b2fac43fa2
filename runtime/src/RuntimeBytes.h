// The storage of the runtime's buffers and writers: a byte vector whose
// large storage (from 32 MiB on) is a mapping of its own on 2 MiB pages,
// and whose smaller storage comes from operator new as any vector's does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "LargeMemory.h"

namespace ombrel {

template <class T>
struct large_page_allocator {
  using value_type = T;

  large_page_allocator() noexcept = default;
  template <class U>
  large_page_allocator(const large_page_allocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < large_memory_threshold) return static_cast<T*>(::operator new(bytes));
    void* mapped = map_large_memory(bytes);
    if (!mapped) throw std::bad_alloc();
    return static_cast<T*>(mapped);
  }

  void deallocate(T* memory, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < large_memory_threshold) {
      ::operator delete(memory);
    } else {
      unmap_large_memory(memory, bytes);
    }
  }

  template <class U>
  bool operator==(const large_page_allocator<U>&) const noexcept {
    return true;
  }
};

using runtime_bytes = std::vector<std::uint8_t, large_page_allocator<std::uint8_t>>;

}  // namespace ombrel
