// What the component tests share: the loaded library, cipher tables, test
// buffers, and checks of failures as an application reads them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ombrel/Sorvane.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/Utf.h"
#include "tablegen/ReferenceLea.h"
#include "tests/support/RandomBytes.h"

namespace component_test {

using Bytes = sorvane::ByteVector;

const ombrel::component_library& Library();
Ombrel::Sorvane NewSorvane();

const sorvane::tablegen::Key& FirstKey();
const sorvane::tablegen::Key& SecondKey();
const sorvane::tablegen::Block& Counter();
// Identity tables of the two keys (made once per process).
const Bytes& FirstTable();
const Bytes& SecondTable();
// The first table with one signature byte changed.
Bytes TableWithoutSignature();

using sorvane::test::RandomBytes;
Bytes DecodeBase64(const std::string& text);
// The reference LEA-128-CTR ciphertext of `data` under a key and Counter().
Bytes ReferenceCiphertext(const sorvane::tablegen::Key& key, const Bytes& data);

// Encrypts on `sorvane` and decodes the Base64 result.
Bytes Encrypt(const Ombrel::Sorvane& sorvane, const Bytes& data);

// Waits for the operation, expects it to fail with `code` and exactly
// `message`, and checks its status and error code.
template <class T>
void ExpectFailure(const ombrel::async_result<T>& operation, ombrel::hresult code, const std::string& message) {
  try {
    operation.get();
    ADD_FAILURE() << "the operation succeeded";
  } catch (const ombrel::hresult_error& error) {
    EXPECT_EQ(static_cast<std::uint32_t>(error.code()), static_cast<std::uint32_t>(code));
    EXPECT_EQ(ombrel::to_string(error.message()), message);
  } catch (const std::bad_alloc&) {
    EXPECT_EQ(code, ombrel::hr::out_of_memory);
  }
  EXPECT_EQ(operation.status(), code == ombrel::hr::canceled ? ombrel::AsyncStatus::Canceled : ombrel::AsyncStatus::Error);
  EXPECT_EQ(static_cast<std::uint32_t>(operation.error_code()), static_cast<std::uint32_t>(code));
}

// The calling thread's error information may hold an error record of the
// component's (on a platform without error information of its own, the
// component's records stand in), which keeps the library busy: an
// application drops it once it has read the failure.
void DropThreadErrorInformation();

// Drops this thread's error information, then polls DllCanUnloadNow until the
// library is idle; false after a generous wait (the pool releases each
// finished work item a moment after it ends).
bool BecomesUnloadable();

// Counts arrivals down to zero; waiting gives up after a limit, so that a
// failing test still lets the threads it blocked go.
class Latch {
 public:
  explicit Latch(std::size_t count) : count_(count) {}
  void Arrive();
  bool Wait(std::chrono::seconds limit);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t count_;
};

// A buffer of the application's own. Reading its Length off the creating
// thread blocks until its gate opens (for at most 10 s), so a test can act
// while the component's work is under way on the pool. Buffers may share
// one gate.
class GatedBuffer final : public ombrel::implements<GatedBuffer, ombrel::IBuffer, ombrel::IBufferByteAccess> {
 public:
  explicit GatedBuffer(Bytes bytes, std::shared_ptr<Latch> gate = std::make_shared<Latch>(1))
      : bytes_(std::move(bytes)), creator_(std::this_thread::get_id()), gate_(std::move(gate)) {}

  void Open();
  // Waits until the component reads the Length on another thread.
  bool WaitUntilReadOffThread();

  ombrel::hresult get_Capacity(std::uint32_t* capacity) noexcept override;
  ombrel::hresult get_Length(std::uint32_t* length) noexcept override;
  ombrel::hresult put_Length(std::uint32_t length) noexcept override;
  ombrel::hresult Buffer(std::uint8_t** bytes) noexcept override;

 private:
  Bytes bytes_;
  const std::thread::id creator_;
  const std::shared_ptr<Latch> gate_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool readOffThread_ = false;
};

// A buffer whose bytes cannot be reached: its byte access fails with `code`
// and records `message` on the failing thread, as a platform call does.
class FailingBuffer final : public ombrel::implements<FailingBuffer, ombrel::IBuffer, ombrel::IBufferByteAccess> {
 public:
  FailingBuffer(std::uint32_t length, ombrel::hresult code, std::u16string message)
      : length_(length), code_(code), message_(std::move(message)) {}

  ombrel::hresult get_Capacity(std::uint32_t* capacity) noexcept override { return get_Length(capacity); }
  ombrel::hresult get_Length(std::uint32_t* length) noexcept override {
    *length = length_;
    return ombrel::hr::ok;
  }
  ombrel::hresult put_Length(std::uint32_t) noexcept override { return ombrel::hr::not_implemented; }
  ombrel::hresult Buffer(std::uint8_t** bytes) noexcept override;

 private:
  std::uint32_t length_;
  ombrel::hresult code_;
  std::u16string message_;
};

// A buffer that claims more valid bytes (`length`) than its storage holds.
class OverstatedBuffer final : public ombrel::implements<OverstatedBuffer, ombrel::IBuffer, ombrel::IBufferByteAccess> {
 public:
  OverstatedBuffer(std::uint32_t length, std::uint32_t capacity) : length_(length), storage_(capacity, 0x42) {}

  ombrel::hresult get_Capacity(std::uint32_t* capacity) noexcept override {
    *capacity = static_cast<std::uint32_t>(storage_.size());
    return ombrel::hr::ok;
  }
  ombrel::hresult get_Length(std::uint32_t* length) noexcept override {
    *length = length_;
    return ombrel::hr::ok;
  }
  ombrel::hresult put_Length(std::uint32_t) noexcept override { return ombrel::hr::not_implemented; }
  ombrel::hresult Buffer(std::uint8_t** bytes) noexcept override {
    *bytes = storage_.data();
    return ombrel::hr::ok;
  }

 private:
  std::uint32_t length_;
  Bytes storage_;
};

// A buffer whose Length cannot be read: get_Length fails with `code` and
// records `message` on the calling thread.
class UnmeasurableBuffer final : public ombrel::implements<UnmeasurableBuffer, ombrel::IBuffer> {
 public:
  UnmeasurableBuffer(ombrel::hresult code, std::u16string message) : code_(code), message_(std::move(message)) {}

  ombrel::hresult get_Capacity(std::uint32_t* capacity) noexcept override { return get_Length(capacity); }
  ombrel::hresult get_Length(std::uint32_t* length) noexcept override;
  ombrel::hresult put_Length(std::uint32_t) noexcept override { return ombrel::hr::not_implemented; }

 private:
  ombrel::hresult code_;
  std::u16string message_;
};

}  // namespace component_test
