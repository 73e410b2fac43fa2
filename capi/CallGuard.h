// The one exit of every C call: no exception leaves, the HRESULT is returned
// and the failure's message becomes the thread's last message.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ombrel/runtime/Hresult.h"

namespace sorvane::capi {

// Makes `message` the calling thread's last message ("" when it cannot be stored).
void SetLastMessage(const char* message, std::size_t length) noexcept;
const char* LastMessage() noexcept;

// Returns `code` and makes `message` the last message.
ombrel::hresult Fail(ombrel::hresult code, const char* message) noexcept;

// The code and message of the exception in flight; call inside a catch block.
ombrel::hresult FailWithCurrentException() noexcept;

// Runs `body`: ok with an empty last message when it returns, else the code
// and message of what it threw.
template <class Body>
ombrel::hresult Guarded(Body&& body) noexcept {
  try {
    body();
    SetLastMessage("", 0);
    return ombrel::hr::ok;
  } catch (...) {
    return FailWithCurrentException();
  }
}

// The bytes at `data`; null is allowed only for none.
inline bool ValidBytes(const void* data, std::size_t size) noexcept { return data != nullptr || size == 0; }
inline std::span<const std::uint8_t> Bytes(const void* data, std::size_t size) noexcept {
  return {static_cast<const std::uint8_t*>(data), size};
}

}  // namespace sorvane::capi
