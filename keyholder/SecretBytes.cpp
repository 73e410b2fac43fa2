/*
 * Owns a zero-initialised secret buffer and wipes it before giving it up.
 */
#include <cstring>
#include <utility>

#include "cipher/SecureWipe.h"
#include "sorvane/keyholder/KeyHolder.h"

namespace sorvane::keyholder {

void Wipe(void* data, std::size_t size) noexcept { SecureWipe(data, size); }

SecretBytes::SecretBytes(std::size_t size) : bytes_(new std::uint8_t[size]()), size_(size) {}

// The source's size drops to 0 with its pointer, so its destructor wipes nothing.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // Must precede the move, which gives up the old buffer.
    Wipe(bytes_.get(), size_);
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { Wipe(bytes_.get(), size_); }

void SecretBytes::Shrink(std::size_t size) noexcept {
  if (size >= size_) return;
  // Later wipes cover only size_ bytes, so the cut tail goes now.
  Wipe(bytes_.get() + size, size_ - size);
  size_ = size;
}

}  // namespace sorvane::keyholder
