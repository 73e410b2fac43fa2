// Keys and counter blocks written as hex, as key files hold them.
#pragma once

#include <string_view>

#include "tablegen/ReferenceLea.h"

namespace sorvane::tablegen {

// Exactly 32 hex digits (either case), byte 0 first; spaces, tabs and line
// breaks around them are ignored. Throws HexFormatError otherwise; the message
// never repeats the text, which may be a key.
Key ParseKeyHex(std::string_view text);
Block ParseBlockHex(std::string_view text);

}  // namespace sorvane::tablegen
