// Runtime strings as UTF-8, through the runtime's converter: each ASCII run
// (all of a Base64 text) on its vector path, other text code point by code
// point.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "ombrel/runtime/Utf.h"

namespace sorvane::capi {

// The number of UTF-8 bytes of `units`.
inline std::size_t Utf8Length(std::u16string_view units) noexcept {
  return ombrel::utf16_to_utf8(units.data(), units.size(), nullptr, 0);
}

// Writes exactly Utf8Length(units) bytes to `output`, without a terminator.
inline void WriteUtf8(std::u16string_view units, char* output, std::size_t length) noexcept {
  if (length != 0) ombrel::utf16_to_utf8(units.data(), units.size(), output, length);
}

// A NUL-terminated UTF-8 copy from malloc, and its length without the NUL
// in `length`; throws std::bad_alloc. UTF-8 takes at least one byte per
// unit, exactly one for ASCII: an ASCII text is narrowed in one pass, and
// other text makes the copy larger for the rest.
inline char* MallocUtf8(std::u16string_view units, std::size_t& length) {
  char* copy = static_cast<char*>(std::malloc(units.size() + 1));
  if (!copy) throw std::bad_alloc();
  length = ombrel::narrow_ascii_prefix(units.data(), units.size(), copy);
  if (length != units.size()) {
    const std::u16string_view rest = units.substr(length);
    const std::size_t more = Utf8Length(rest);
    char* larger = static_cast<char*>(std::realloc(copy, length + more + 1));
    if (!larger) {
      std::free(copy);
      throw std::bad_alloc();
    }
    copy = larger;
    WriteUtf8(rest, copy + length, more);
    length += more;
  }
  copy[length] = '\0';
  return copy;
}

// `units` as UTF-8 in `text`, in the room it has when the text fits there
// (an ASCII text of `units.size()` bytes does); throws std::bad_alloc.
inline void AssignUtf8(std::u16string_view units, std::string& text) {
  text.assign(units.size(), '\0');
  const std::size_t ascii = ombrel::narrow_ascii_prefix(units.data(), units.size(), text.data());
  if (ascii == units.size()) return;
  const std::u16string_view rest = units.substr(ascii);
  text.resize(ascii + Utf8Length(rest));
  WriteUtf8(rest, text.data() + ascii, text.size() - ascii);
}

}  // namespace sorvane::capi
