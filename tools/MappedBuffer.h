// A runtime buffer over the command's own memory: a private anonymous mapping
// that the input is read straight into and that the component reads as it
// is, with no copy in between. Growing moves its pages (no copy is left
// behind), and its release wipes every byte that was filled before the pages
// are unmapped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "fileio/InputFile.h"
#include "ombrel/runtime/Buffer.h"
#include "ombrel/runtime/Implements.h"

namespace sorvane::tools {

class MappedBuffer final : public ombrel::implements<MappedBuffer, ombrel::IBuffer, ombrel::IBufferByteAccess>,
                           public fileio::InputStorage {
 public:
  MappedBuffer() = default;
  ~MappedBuffer() override;

  // IBuffer: the capacity is the mapping's, in whole pages.
  ombrel::hresult get_Capacity(std::uint32_t* capacity) noexcept override;
  ombrel::hresult get_Length(std::uint32_t* length) noexcept override;
  ombrel::hresult put_Length(std::uint32_t length) noexcept override;
  ombrel::hresult Buffer(std::uint8_t** bytes) noexcept override;

  // InputStorage. Grow throws std::bad_alloc when the system refuses the
  // memory. The first growth of an empty buffer maps all of its pages at once.
  std::uint8_t* Data() noexcept override { return bytes_; }
  std::size_t Capacity() const noexcept override { return capacity_; }
  void Grow(std::size_t capacity) override;
  void Filled(std::size_t size) noexcept override;

 private:
  std::uint8_t* bytes_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0;  // bytes that may hold input: wiped at release
  std::atomic<std::uint32_t> length_{0};
};

}  // namespace sorvane::tools
