// Base64 decoded straight into the storage of a runtime buffer.
#pragma once

#include <string_view>

#include "RuntimeBytes.h"
#include "ombrel/runtime/Base64Decode.h"

namespace ombrel {

// decode_base64 of UTF-16 text, into the runtime's byte storage.
bool decode_base64_to_storage(std::u16string_view text, runtime_bytes& bytes, base64_error& error);

}  // namespace ombrel
