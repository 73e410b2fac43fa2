// Runtime strings as UTF-8. Base64 text is ASCII, narrowed unit by unit in
// one vectorisable pass; other text goes through the runtime's converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ombrel/runtime/Utf.h"

namespace sorvane::capi {

inline bool IsAscii(std::u16string_view units) noexcept {
  std::uint32_t seen = 0;
  for (const char16_t unit : units) seen |= unit;
  return seen < 0x80;
}

// The number of UTF-8 bytes of `units`.
inline std::size_t Utf8Length(std::u16string_view units) noexcept {
  return IsAscii(units) ? units.size() : ombrel::utf16_to_utf8(units.data(), units.size(), nullptr, 0);
}

// Writes exactly Utf8Length(units) bytes to `output`, without a terminator.
inline void WriteUtf8(std::u16string_view units, char* output, std::size_t length) noexcept {
  if (IsAscii(units)) {
    for (std::size_t i = 0; i < units.size(); ++i) output[i] = static_cast<char>(units[i]);
  } else if (length != 0) {
    ombrel::utf16_to_utf8(units.data(), units.size(), output, length);
  }
}

}  // namespace sorvane::capi
