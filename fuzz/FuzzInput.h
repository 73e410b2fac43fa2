// Reads a fuzz input from the front: fixed fields first, the rest as data.
// Past the end every field reads as zero, so any input is a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvane::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Uint24() {
    const std::uint32_t low = Byte(), middle = Byte(), high = Byte();
    return low | middle << 8 | high << 16;
  }
  // What is left, at most `limit` bytes.
  std::span<const std::uint8_t> Rest(std::size_t limit) {
    const std::size_t count = size_ - at_ < limit ? size_ - at_ : limit;
    std::span<const std::uint8_t> rest(data_ + at_, count);
    at_ += count;
    return rest;
  }
  bool Empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace sorvane::fuzz
