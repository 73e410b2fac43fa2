// The valid bytes of any buffer, through its byte access.
#pragma once

#include <cstdint>
#include <span>

#include "ombrel/runtime/Buffer.h"

namespace ombrel {

// Throws the buffer's failure (no_interface when it offers no byte access),
// and bounds for a buffer whose Length exceeds its Capacity.
std::span<std::uint8_t> valid_bytes(IBuffer* buffer);

}  // namespace ombrel
