#include "tools/MappedBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "cipher/SecureWipe.h"

namespace sorvane::tools {
namespace {

// A valid address for an empty buffer; never read, since its length is 0.
std::uint8_t none;

std::size_t WholePages(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

MappedBuffer::~MappedBuffer() {
  if (bytes_ == nullptr) return;
  SecureWipe(bytes_, filled_);
  ::munmap(bytes_, capacity_);
}

void MappedBuffer::Grow(std::size_t capacity) {
  if (capacity <= capacity_) return;
  const std::size_t size = WholePages(capacity);
  if (size > UINT32_MAX) throw std::bad_alloc();
  if (bytes_ == nullptr) {
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    // Every page at once, where the kernel can: a page fault per page costs
    // more than the read that fills it. Where it cannot, the read faults them in.
    ::madvise(mapped, size, MADV_POPULATE_WRITE);
    bytes_ = static_cast<std::uint8_t*>(mapped);
  } else {
    // The pages move to the larger mapping: nothing stays behind at the old address.
    void* moved = ::mremap(bytes_, capacity_, size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<std::uint8_t*>(moved);
  }
  capacity_ = size;
}

void MappedBuffer::Filled(std::size_t size) noexcept { filled_ = std::max(filled_, std::min(size, capacity_)); }

ombrel::hresult MappedBuffer::get_Capacity(std::uint32_t* capacity) noexcept {
  if (!capacity) return ombrel::hr::pointer;
  *capacity = static_cast<std::uint32_t>(capacity_);
  return ombrel::hr::ok;
}

ombrel::hresult MappedBuffer::get_Length(std::uint32_t* length) noexcept {
  if (!length) return ombrel::hr::pointer;
  *length = length_.load(std::memory_order_acquire);
  return ombrel::hr::ok;
}

ombrel::hresult MappedBuffer::put_Length(std::uint32_t length) noexcept {
  if (length > capacity_) return ombrel::hr::invalid_argument;
  length_.store(length, std::memory_order_release);
  return ombrel::hr::ok;
}

ombrel::hresult MappedBuffer::Buffer(std::uint8_t** bytes) noexcept {
  if (!bytes) return ombrel::hr::pointer;
  *bytes = bytes_ != nullptr ? bytes_ : &none;
  return ombrel::hr::ok;
}

}  // namespace sorvane::tools
