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
  const char* reason = "";              // e.g. "an invalid character"
  std::size_t offset = no_offset;       // of the first wrong character in the text as given
};

// Decodes RFC 4648 section 4 text: the standard alphabet, "=" padding in the
// last group only, and padding bits that are zero, so that only the one
// canonical text of any bytes is accepted. Line ends (CR and LF) anywhere are
// ignored, so text wrapped at any line length reads as one line; every other
// character, blanks included, is refused. Gives true with the bytes, or false
// with `error` set and `bytes` empty.
OMBREL_RUNTIME_API bool decode_base64(std::string_view text, std::vector<std::uint8_t>& bytes,
                                      base64_error& error);
OMBREL_RUNTIME_API bool decode_base64(std::u16string_view text, std::vector<std::uint8_t>& bytes,
                                      base64_error& error);

}  // namespace ombrel
