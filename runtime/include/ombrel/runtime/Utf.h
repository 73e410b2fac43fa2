// UTF-8 <-> UTF-16. Ill-formed input never fails a conversion: each maximal
// ill-formed subsequence (or lone surrogate) becomes U+FFFD.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/HString.h"

namespace ombrel {

// With capacity 0, returns the number of code units the conversion needs.
// Otherwise converts when the output fits and returns the count written, or
// returns 0 and writes nothing when it does not.
OMBREL_RUNTIME_API std::size_t utf8_to_utf16(const char* text, std::size_t bytes, char16_t* output,
                                             std::size_t capacity) noexcept;
// Same contract, UTF-16 to UTF-8 bytes.
OMBREL_RUNTIME_API std::size_t utf16_to_utf8(const char16_t* text, std::size_t units, char* output,
                                             std::size_t capacity) noexcept;

// UTF-8 text as a runtime string.
inline hstring to_hstring(std::string_view utf8) {
  const std::size_t units = utf8_to_utf16(utf8.data(), utf8.size(), nullptr, 0);
  if (units == 0) return {};
  if (units > UINT32_MAX) throw std::length_error("text too long for a runtime string");
  char16_t* buffer = nullptr;
  HSTRING handle = nullptr;
  if (failed(preallocate_string(static_cast<std::uint32_t>(units), &buffer, &handle))) throw std::bad_alloc();
  hstring result = hstring::attach(handle);
  utf8_to_utf16(utf8.data(), utf8.size(), buffer, units);
  return result;
}

// UTF-16 text as UTF-8 bytes.
inline std::string to_string(std::u16string_view utf16) {
  std::string result(utf16_to_utf8(utf16.data(), utf16.size(), nullptr, 0), '\0');
  if (!result.empty()) utf16_to_utf8(utf16.data(), utf16.size(), result.data(), result.size());
  return result;
}

}  // namespace ombrel
