// Runtime strings: immutable, reference-counted UTF-16 text behind an opaque
// handle. The empty string is the null handle and owns no storage.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/Hresult.h"

namespace ombrel {

struct hstring_header;
using HSTRING = hstring_header*;

// Copies `length` code units; length 0 gives the null handle.
OMBREL_RUNTIME_API hresult create_string(const char16_t* text, std::uint32_t length, HSTRING* string) noexcept;
// A new string of `length` zeroed code units that the caller fills through
// `buffer` before handing the string to anyone else. Length 0 gives null.
OMBREL_RUNTIME_API hresult preallocate_string(std::uint32_t length, char16_t** buffer, HSTRING* string) noexcept;
// Shares the text: the copy is the same handle with one more reference.
OMBREL_RUNTIME_API hresult duplicate_string(HSTRING string, HSTRING* copy) noexcept;
OMBREL_RUNTIME_API void delete_string(HSTRING string) noexcept;
OMBREL_RUNTIME_API std::uint32_t get_string_length(HSTRING string) noexcept;
// NUL-terminated text; u"" for the null handle.
OMBREL_RUNTIME_API const char16_t* get_string_raw_buffer(HSTRING string, std::uint32_t* length) noexcept;

// Owns one reference to a runtime string.
class hstring {
 public:
  hstring() noexcept = default;
  hstring(std::u16string_view text) {  // NOLINT: implicit like a string literal
    if (text.size() > UINT32_MAX ||
        failed(create_string(text.data(), static_cast<std::uint32_t>(text.size()), &handle_)))
      throw std::bad_alloc();
  }
  hstring(const char16_t* text) : hstring(std::u16string_view(text)) {}  // NOLINT
  hstring(const hstring& other) : handle_(nullptr) {
    if (failed(duplicate_string(other.handle_, &handle_))) throw std::bad_alloc();
  }
  hstring(hstring&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  hstring& operator=(hstring other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~hstring() { delete_string(handle_); }

  // Takes over a handle without adding a reference.
  static hstring attach(HSTRING handle) noexcept {
    hstring result;
    result.handle_ = handle;
    return result;
  }
  HSTRING get() const noexcept { return handle_; }
  HSTRING detach() noexcept { return std::exchange(handle_, nullptr); }
  // Releases the current text and returns the slot for an out-parameter.
  HSTRING* put() noexcept {
    clear();
    return &handle_;
  }
  void clear() noexcept { delete_string(std::exchange(handle_, nullptr)); }

  const char16_t* c_str() const noexcept { return get_string_raw_buffer(handle_, nullptr); }
  std::uint32_t size() const noexcept { return get_string_length(handle_); }
  bool empty() const noexcept { return handle_ == nullptr; }
  std::u16string_view view() const noexcept { return {c_str(), size()}; }
  operator std::u16string_view() const noexcept { return view(); }  // NOLINT

  friend bool operator==(const hstring& a, const hstring& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const hstring& a, std::u16string_view b) noexcept { return a.view() == b; }

 private:
  HSTRING handle_ = nullptr;
};

}  // namespace ombrel
