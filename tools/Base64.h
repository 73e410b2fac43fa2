// Reading back the component's Base64 text whole, with the key holder's decoder.
#pragma once

#include <string_view>

#include "core/ByteVector.h"

namespace sorvane::tools {

// Decodes Base64 text (RFC 4648 section 4, canonical padding). Line ends (CR,
// LF) anywhere are ignored, so text wrapped at any line length reads. Anything
// else outside the alphabet, misplaced padding and padding bits that are not
// zero throw WorkError naming the first such byte, escaped, and its 0-based
// offset in `text`; a length that is not a multiple of four is reported only
// when every character is one of the alphabet's.
ByteVector DecodeBase64(std::string_view text);

}  // namespace sorvane::tools
