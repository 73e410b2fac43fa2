// A new string whose code units are left unwritten, for runtime code that
// fills every one of them at once (preallocate_string zeroes them first).
#pragma once

#include <cstdint>

#include "ombrel/runtime/HString.h"

namespace ombrel {

// Length 0 gives the null handle; the caller writes all `length` units
// through `buffer` before the string is handed to anyone.
hresult allocate_unfilled_string(std::uint32_t length, char16_t** buffer, HSTRING* string) noexcept;

}  // namespace ombrel
