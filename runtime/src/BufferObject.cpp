/*
 * Implements the runtime's buffer over storage whose size is the capacity and stays fixed; only
 * the length changes, between 0 and that capacity.
 */
#include "BufferObject.h"

namespace ombrel {

namespace {
// A valid, never written address for empty storage.
std::uint8_t empty_storage;
}  // namespace

buffer_object::buffer_object(std::uint32_t capacity) : storage_(capacity), length_(0) {}

// storage_ is declared first and so initialised first; the length must come from it, as `bytes`
// has been moved from. The size must fit in 32 bits.
buffer_object::buffer_object(runtime_bytes&& bytes) noexcept
    : storage_(std::move(bytes)), length_(static_cast<std::uint32_t>(storage_.size())) {}

hresult buffer_object::get_Capacity(std::uint32_t* capacity) noexcept {
  if (!capacity) return hr::pointer;
  *capacity = static_cast<std::uint32_t>(storage_.size());
  return hr::ok;
}

hresult buffer_object::get_Length(std::uint32_t* length) noexcept {
  if (!length) return hr::pointer;
  *length = length_.load(std::memory_order_acquire);
  return hr::ok;
}

hresult buffer_object::put_Length(std::uint32_t length) noexcept {
  // A length equal to the capacity is allowed; a refused one leaves the old length in place.
  if (length > storage_.size()) return hr::invalid_argument;
  length_.store(length, std::memory_order_release);
  return hr::ok;
}

hresult buffer_object::Buffer(std::uint8_t** bytes) noexcept {
  if (!bytes) return hr::pointer;
  *bytes = storage_.empty() ? &empty_storage : storage_.data();
  return hr::ok;
}

}  // namespace ombrel
