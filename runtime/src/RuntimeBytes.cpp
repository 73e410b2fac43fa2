/*
 * A growable byte array whose capacity decides where its storage comes from. obtain and give_back
 * compare it with the same threshold, so the capacity kept beside the pointer must be the one
 * obtained, or a block would be released the wrong way. append and resize both grow through
 * reserve.
 */
#include "RuntimeBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "LargeMemory.h"
#include "Wipe.h"

namespace ombrel {
namespace {

// A fresh mapping is already zero.
struct storage {
  std::uint8_t* bytes;
  bool zeroed;
};

storage obtain(std::size_t capacity) {
  if (capacity < large_memory_threshold) return {static_cast<std::uint8_t*>(::operator new(capacity)), false};
  void* mapped = map_large_memory(capacity);
  if (!mapped) throw std::bad_alloc();
  return {static_cast<std::uint8_t*>(mapped), true};
}

void give_back(std::uint8_t* bytes, std::size_t capacity) noexcept {
  if (!bytes) return;
  if (capacity < large_memory_threshold) {
    ::operator delete(bytes);
  } else {
    unmap_large_memory(bytes, capacity);
  }
}

}  // namespace

runtime_bytes::runtime_bytes(std::size_t size) {
  if (size == 0) return;
  const storage made = obtain(size);
  if (!made.zeroed) std::memset(made.bytes, 0, size);
  data_ = made.bytes;
  size_ = capacity_ = size;
}

runtime_bytes::~runtime_bytes() {
  wipe(data_, capacity_);
  give_back(data_, capacity_);
}

void runtime_bytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // Obtained before the old block is touched, so a throw leaves the contents as they were.
  const storage made = obtain(capacity);
  if (size_ != 0) std::memcpy(made.bytes, data_, size_);
  wipe(data_, capacity_);
  give_back(data_, capacity_);
  data_ = made.bytes;
  capacity_ = capacity;
}

void runtime_bytes::append(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  if (count > capacity_ - size_) {
    if (count > SIZE_MAX - size_) throw std::bad_alloc();
    // With size and capacity 10, appending 3 reserves 20, and appending 50 reserves 60.
    reserve(size_ + std::max(size_, count));
  }
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
}

void runtime_bytes::resize(std::size_t size) {
  if (size > capacity_) reserve(size);
  // Needed even without growth: after a shrink or clear, old bytes still lie above size_.
  if (size > size_) std::memset(data_ + size_, 0, size - size_);
  size_ = size;
}

}  // namespace ombrel
