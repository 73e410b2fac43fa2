// The storage of the runtime's buffers, writers and decoded bytes: large
// storage (from 32 MiB on) is a mapping of its own, already zero, smaller
// storage comes from operator new. Bytes move by memcpy, and all storage is
// wiped before it is let go of, on growing and on destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace ombrel {

class runtime_bytes {
 public:
  runtime_bytes() noexcept = default;
  // `size` zeroed bytes.
  explicit runtime_bytes(std::size_t size);
  runtime_bytes(runtime_bytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  runtime_bytes& operator=(runtime_bytes&& other) noexcept {
    runtime_bytes(std::move(other)).swap(*this);
    return *this;
  }
  ~runtime_bytes();

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

  // Moves the bytes to storage of at least `capacity` bytes (the old is wiped).
  void reserve(std::size_t capacity);
  // Appends `count` bytes, growing to twice the size or what they need.
  void append(const std::uint8_t* bytes, std::size_t count);
  // New bytes are zero.
  void resize(std::size_t size);
  void clear() noexcept { size_ = 0; }
  void swap(runtime_bytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace ombrel
