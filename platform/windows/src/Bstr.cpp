/*
 * Allocates, frees and measures BSTRs with the platform's own functions.
 */
#include "ombrel/runtime/ErrorInfo.h"

#include "Platform.h"

namespace ombrel {

BSTR allocate_bstr(const char16_t* text, std::uint32_t length) noexcept {
  return reinterpret_cast<BSTR>(SysAllocStringLen(platform::wide(text), length));
}

void free_bstr(BSTR text) noexcept { SysFreeString(reinterpret_cast<::BSTR>(text)); }

// Counts 16-bit units, embedded nulls included; a null BSTR gives 0.
std::uint32_t bstr_length(BSTR text) noexcept { return SysStringLen(reinterpret_cast<::BSTR>(text)); }

}  // namespace ombrel
