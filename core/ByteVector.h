// The one currency of the core: tables, data and ciphertext. A byte vector
// lives in the secret memory it was made in, and every copy of it, moved,
// assigned or swapped, takes that memory along.
#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "core/SecretMemory.h"

namespace sorvane {

template <class T>
class SecretAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  SecretAllocator() noexcept : memory_(&HeapMemory()) {}
  explicit SecretAllocator(SecretMemory& memory) noexcept : memory_(&memory) {}
  template <class U>
  SecretAllocator(const SecretAllocator<U>& other) noexcept : memory_(&other.memory()) {}

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* block = memory_->Allocate(count * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) noexcept { memory_->Release(block, count * sizeof(T)); }

  SecretMemory& memory() const noexcept { return *memory_; }

  template <class U>
  friend bool operator==(const SecretAllocator& a, const SecretAllocator<U>& b) noexcept {
    return &a.memory() == &b.memory();
  }

 private:
  SecretMemory* memory_;
};

using ByteVector = std::vector<std::uint8_t, SecretAllocator<std::uint8_t>>;

}  // namespace sorvane
