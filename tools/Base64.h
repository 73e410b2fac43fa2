// Reading back the component's Base64 text with the runtime's one codec.
#pragma once

#include <string_view>

#include "core/ByteVector.h"

namespace sorvane::tools {

// Decodes Base64 text (RFC 4648 section 4, canonical padding). Line ends
// anywhere are ignored, so text wrapped at any line length reads; anything
// else outside the alphabet throws WorkError naming the offset.
ByteVector DecodeBase64(std::string_view text);

}  // namespace sorvane::tools
