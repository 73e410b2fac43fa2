// The platform's headers, and the casts between its types and the runtime's,
// which share their binary layout.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <roapi.h>
#include <winstring.h>

#include "ombrel/runtime/Guid.h"
#include "ombrel/runtime/HString.h"
#include "ombrel/runtime/Unknown.h"

namespace ombrel::platform {

static_assert(sizeof(GUID) == sizeof(guid) && alignof(GUID) == alignof(guid));
static_assert(sizeof(WCHAR) == sizeof(char16_t));
static_assert(sizeof(HSTRING_HEADER) == sizeof(string_reference_header));

inline const IID& iid(const guid& id) noexcept { return reinterpret_cast<const IID&>(id); }
inline const WCHAR* wide(const char16_t* text) noexcept { return reinterpret_cast<const WCHAR*>(text); }
inline const char16_t* utf16(const WCHAR* text) noexcept { return reinterpret_cast<const char16_t*>(text); }
inline ::IUnknown* unknown(IUnknown* object) noexcept { return reinterpret_cast<::IUnknown*>(object); }

// The system's error of the calling thread's last failed call, as an HRESULT;
// E_FAIL when the system recorded none.
inline hresult last_error() noexcept {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? hr::fail : static_cast<hresult>(HRESULT_FROM_WIN32(error));
}

}  // namespace ombrel::platform
