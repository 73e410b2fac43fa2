// Where the core keeps the bytes it is trusted with: kept tables and their
// copies, working copies, data and ciphertext. Whoever builds a core may give
// it memory of its own (kept out of core dumps, say); the heap serves otherwise.
#pragma once

#include <cstddef>
#include <new>

namespace sorvane {

class SecretMemory {
 public:
  // A block of `bytes` bytes aligned for any object; null when none can be had.
  virtual void* Allocate(std::size_t bytes) noexcept = 0;
  // Takes back a block that Allocate gave for `bytes` bytes. What must not
  // outlive the block its owner has wiped.
  virtual void Release(void* block, std::size_t bytes) noexcept = 0;

 protected:
  constexpr SecretMemory() noexcept = default;
  ~SecretMemory() = default;
};

// operator new and operator delete, as the standard allocator calls them.
inline SecretMemory& HeapMemory() noexcept {
  class Heap final : public SecretMemory {
   public:
    void* Allocate(std::size_t bytes) noexcept override {
      try {
        return ::operator new(bytes);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    void Release(void* block, std::size_t) noexcept override { ::operator delete(block); }
  };
  static constinit Heap heap;
  return heap;
}

}  // namespace sorvane
