// Runtime strings: immutable UTF-16 text behind an opaque handle, with the
// platform's semantics. The empty string is the null handle and owns no
// storage. A duplicate shares the text, except of a reference string (text
// that its caller keeps alive, described in storage of the caller's), whose
// duplicate is a copy of its own. A string that is written after it is made
// is built in a string buffer and promoted once it is complete.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/Hresult.h"

// The platform's handle types, declared as it declares them.
struct HSTRING__;
struct HSTRING_BUFFER__;

namespace ombrel {

using HSTRING = ::HSTRING__*;
using HSTRING_BUFFER = ::HSTRING_BUFFER__*;

// The caller's storage for a reference string (the platform's HSTRING_HEADER).
struct string_reference_header {
  alignas(void*) unsigned char reserved[24];
};

// Copies `length` code units; length 0 gives the null handle.
OMBREL_RUNTIME_API hresult create_string(const char16_t* text, std::uint32_t length, HSTRING* string) noexcept;
// A string over `text`, which must end with a NUL at `text[length]` and stay
// unchanged while the string is in use; invalid_argument without that NUL.
OMBREL_RUNTIME_API hresult create_string_reference(const char16_t* text, std::uint32_t length,
                                                   string_reference_header* header, HSTRING* string) noexcept;
// Shares the text (a reference string is copied).
OMBREL_RUNTIME_API hresult duplicate_string(HSTRING string, HSTRING* copy) noexcept;
OMBREL_RUNTIME_API void delete_string(HSTRING string) noexcept;
OMBREL_RUNTIME_API std::uint32_t get_string_length(HSTRING string) noexcept;
// NUL-terminated text; u"" for the null handle.
OMBREL_RUNTIME_API const char16_t* get_string_raw_buffer(HSTRING string, std::uint32_t* length) noexcept;

// Room for `length` code units (their values unspecified) and a NUL after
// them. Length 0 gives a null handle.
OMBREL_RUNTIME_API hresult preallocate_string_buffer(std::uint32_t length, char16_t** text,
                                                     HSTRING_BUFFER* buffer) noexcept;
// Makes the filled buffer a string and consumes it: invalid_argument when
// the NUL after the text has been overwritten (the buffer then stays).
OMBREL_RUNTIME_API hresult promote_string_buffer(HSTRING_BUFFER buffer, HSTRING* string) noexcept;
OMBREL_RUNTIME_API void delete_string_buffer(HSTRING_BUFFER buffer) noexcept;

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

// A string under construction: write all size() code units through data(),
// then promote() it. Dropped unpromoted, its storage is released.
class hstring_buffer {
 public:
  // Throws std::bad_alloc when the storage cannot be had.
  explicit hstring_buffer(std::uint32_t length) : length_(length) {
    if (length != 0 && failed(preallocate_string_buffer(length, &text_, &buffer_))) throw std::bad_alloc();
  }
  hstring_buffer(const hstring_buffer&) = delete;
  hstring_buffer& operator=(const hstring_buffer&) = delete;
  ~hstring_buffer() { delete_string_buffer(buffer_); }

  char16_t* data() noexcept { return text_; }
  std::uint32_t size() const noexcept { return length_; }

  // The finished string; the buffer is empty afterwards. Throws
  // std::logic_error when the NUL after the text was overwritten.
  hstring promote() {
    HSTRING string = nullptr;
    if (buffer_ && failed(promote_string_buffer(buffer_, &string)))
      throw std::logic_error("a string buffer was written past its end");
    buffer_ = nullptr;
    text_ = nullptr;
    length_ = 0;
    return hstring::attach(string);
  }

 private:
  char16_t* text_ = nullptr;
  HSTRING_BUFFER buffer_ = nullptr;
  std::uint32_t length_;
};

}  // namespace ombrel
