// A runtime buffer over the caller's bytes for the length of one blocking
// call, so that the call does not copy them. The component only reads a
// buffer it is given, and only until its operation has ended, and the call
// returns only after that end. It revokes the buffer before it returns: a
// reference still held after that sees an empty buffer that hands out no
// bytes at all, so a length read before the revocation never meets a
// pointer read after it. It wipes nothing: the bytes are the caller's.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "ombrel/runtime/Buffer.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Implements.h"

namespace sorvane::capi {

class BorrowedBuffer final
    : public ombrel::implements<BorrowedBuffer, ombrel::IBuffer, ombrel::IBufferByteAccess> {
 public:
  // RO_E_CLOSED: the bytes of a revoked buffer.
  static constexpr ombrel::hresult revoked = ombrel::make_hresult(0x80000013);

  BorrowedBuffer(const std::uint8_t* bytes, std::uint32_t length) noexcept
      : bytes_(bytes ? const_cast<std::uint8_t*>(bytes) : &none_), capacity_(length), length_(length) {}

  ombrel::hresult get_Capacity(std::uint32_t* capacity) noexcept override {
    if (!capacity) return ombrel::hr::pointer;
    *capacity = capacity_.load(std::memory_order_acquire);
    return ombrel::hr::ok;
  }
  ombrel::hresult get_Length(std::uint32_t* length) noexcept override {
    if (!length) return ombrel::hr::pointer;
    *length = length_.load(std::memory_order_acquire);
    return ombrel::hr::ok;
  }
  ombrel::hresult put_Length(std::uint32_t length) noexcept override {
    if (length > capacity_.load(std::memory_order_acquire)) return ombrel::hr::invalid_argument;
    length_.store(length, std::memory_order_release);
    return ombrel::hr::ok;
  }
  // Never written through: the component reads its data.
  ombrel::hresult Buffer(std::uint8_t** bytes) noexcept override {
    if (!bytes) return ombrel::hr::pointer;
    *bytes = bytes_.load(std::memory_order_acquire);
    return *bytes ? ombrel::hr::ok : revoked;
  }

  // From now on the buffer is empty, holds no pointer to the caller's bytes
  // and hands out none.
  void Revoke() noexcept {
    length_.store(0, std::memory_order_release);
    capacity_.store(0, std::memory_order_release);
    bytes_.store(nullptr, std::memory_order_release);
  }

 private:
  std::atomic<std::uint8_t*> bytes_;
  std::atomic<std::uint32_t> capacity_;
  std::atomic<std::uint32_t> length_;
  std::uint8_t none_ = 0;  // what an empty lend (of a null pointer) hands out
};

// The borrowed buffer of one blocking call, revoked when the call's scope
// ends, however it ends. More bytes than a buffer holds are refused as the
// projection's make_buffer refuses them.
class BorrowedData {
 public:
  explicit BorrowedData(std::span<const std::uint8_t> bytes) : buffer_(Borrow(bytes)) {}
  ~BorrowedData() { buffer_->Revoke(); }
  BorrowedData(const BorrowedData&) = delete;
  BorrowedData& operator=(const BorrowedData&) = delete;

  ombrel::IBuffer* get() const noexcept { return buffer_.get(); }

 private:
  static ombrel::com_ptr<BorrowedBuffer> Borrow(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > UINT32_MAX) {
      throw ombrel::hresult_error(ombrel::hr::invalid_argument,
                                  ombrel::hstring(u"more bytes than a buffer holds (4294967295)"));
    }
    return ombrel::make_self<BorrowedBuffer>(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }

  ombrel::com_ptr<BorrowedBuffer> buffer_;
};

}  // namespace sorvane::capi
