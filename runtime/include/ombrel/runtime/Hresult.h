// Result codes of every ABI method: negative values are failures.
#pragma once

#include <cstdint>

namespace ombrel {

using hresult = std::int32_t;

// Failure codes have the top bit set and do not fit a positive int32, so they are written as
// unsigned bits and wrapped by the cast: 0x80004005 becomes -2147467259.
constexpr hresult make_hresult(std::uint32_t bits) noexcept { return static_cast<hresult>(bits); }
constexpr bool failed(hresult code) noexcept { return code < 0; }
// Tests the sign, not equality with ok, so false_ (1) also succeeds and check_hresult() does not
// throw on it.
constexpr bool succeeded(hresult code) noexcept { return code >= 0; }

namespace hr {
inline constexpr hresult ok = 0;
inline constexpr hresult false_ = 1;
inline constexpr hresult not_implemented = make_hresult(0x80004001);
inline constexpr hresult no_interface = make_hresult(0x80004002);
inline constexpr hresult pointer = make_hresult(0x80004003);
// Fallback for exceptions that hresult_of() and to_hresult() match to no more specific code.
inline constexpr hresult fail = make_hresult(0x80004005);
inline constexpr hresult unexpected = make_hresult(0x8000FFFF);
// throw_hresult() raises this one as std::bad_alloc, without a message, instead of hresult_error.
inline constexpr hresult out_of_memory = make_hresult(0x8007000E);
inline constexpr hresult invalid_argument = make_hresult(0x80070057);
// std::out_of_range maps to this code, but check_hresult() turns it back into hresult_error.
inline constexpr hresult bounds = make_hresult(0x8000000B);
inline constexpr hresult illegal_state_change = make_hresult(0x8000000D);
inline constexpr hresult illegal_method_call = make_hresult(0x8000000E);
inline constexpr hresult illegal_delegate_assignment = make_hresult(0x80000018);
inline constexpr hresult canceled = make_hresult(0x800704C7);
inline constexpr hresult module_not_found = make_hresult(0x8007007E);
inline constexpr hresult procedure_not_found = make_hresult(0x8007007F);
inline constexpr hresult class_not_available = make_hresult(0x80040111);
inline constexpr hresult class_not_registered = make_hresult(0x80040154);
}  // namespace hr

}  // namespace ombrel
