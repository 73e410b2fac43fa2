// Reading Base64 back: the decoder beside the runtime's encoder, so that one
// codec serves both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ombrel/runtime/Export.h"

namespace ombrel {

// Why and where Base64 text was refused.
struct base64_error {
  static constexpr std::size_t no_offset = static_cast<std::size_t>(-1);
  const char* reason = "";         // e.g. "an invalid character"
  std::size_t offset = no_offset;  // of the wrong character, 0-based, in the text as given (line
                                   // ends counted); no_offset for a length that is wrong
};

// Decodes RFC 4648 section 4 text: the standard alphabet, "=" padding in the
// last group only, and padding bits that are zero, so that only the one
// canonical text of any bytes is accepted. Line ends (CR and LF) anywhere are
// ignored, so text wrapped at any line length reads as one line; every other
// character, blanks included, is refused. The checks run in this order: the
// first character outside the alphabet, "=" and line ends; then a count of
// the other characters that is not a multiple of four; then misplaced padding
// and padding bits that are not zero, the first in the text. Offsets count
// characters of the text as given (bytes, or UTF-16 code units in the wide
// form). Gives true with the bytes, or false with `error` set and `bytes` empty.
OMBREL_RUNTIME_API bool decode_base64(std::string_view text, std::vector<std::uint8_t>& bytes,
                                      base64_error& error);
OMBREL_RUNTIME_API bool decode_base64(std::u16string_view text, std::vector<std::uint8_t>& bytes,
                                      base64_error& error);

}  // namespace ombrel
