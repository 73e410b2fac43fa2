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
// Writes the leading run of ASCII units of `text` (all of a Base64 text) to
// `output`, one byte each, and returns its length: `units` when the text is
// all ASCII. `output` has room for `units` bytes; nothing past the run is
// written. utf16_to_utf8 converts the rest.
OMBREL_RUNTIME_API std::size_t narrow_ascii_prefix(const char16_t* text, std::size_t units, char* output) noexcept;

// UTF-8 text as a runtime string.
inline hstring to_hstring(std::string_view utf8) {
  const std::size_t units = utf8_to_utf16(utf8.data(), utf8.size(), nullptr, 0);
  if (units == 0) return {};
  if (units > UINT32_MAX) throw std::length_error("text too long for a runtime string");
  hstring_buffer text(static_cast<std::uint32_t>(units));
  utf8_to_utf16(utf8.data(), utf8.size(), text.data(), units);
  return text.promote();
}

// UTF-16 text as UTF-8 bytes. UTF-8 takes at least one byte per unit, and
// exactly one for ASCII: a text that is all ASCII is narrowed in one pass.
inline std::string to_string(std::u16string_view utf16) {
  std::string result(utf16.size(), '\0');
  const std::size_t ascii = narrow_ascii_prefix(utf16.data(), utf16.size(), result.data());
  if (ascii == utf16.size()) return result;
  const std::u16string_view rest = utf16.substr(ascii);
  result.resize(ascii + utf16_to_utf8(rest.data(), rest.size(), nullptr, 0));
  utf16_to_utf8(rest.data(), rest.size(), result.data() + ascii, result.size() - ascii);
  return result;
}

}  // namespace ombrel
