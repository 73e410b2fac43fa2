// Decoding of Base64 (RFC 4648 section 4, with padding): the key holder reads
// the component's output back.
#pragma once

#include <string_view>

#include "core/ByteVector.h"

namespace sorvane::tools {

// Decodes Base64 text. Line breaks and blanks at the end are ignored; any
// other character outside the alphabet, wrong padding or a length that is not
// a multiple of four throws WorkError naming the offset.
ByteVector DecodeBase64(std::string_view text);

}  // namespace sorvane::tools
