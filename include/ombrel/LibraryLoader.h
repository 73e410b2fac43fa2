// The system's loader of shared libraries, as component_library uses it:
// dlopen on POSIX systems; LoadLibrary on Windows, in the runtime's library
// there (so that this header brings in no system header of Windows).
#pragma once

#include <string>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Utf.h"

namespace ombrel::library_loader {

#if defined(_WIN32)
// The library at `path` (UTF-8), loaded; throws hresult_error (the system's
// error, and the path as the message) when it cannot be.
void* open(const std::string& path);
// The library's entry point `name`, or null.
void* symbol(void* library, const char* name) noexcept;
#else
inline void* open(const std::string& path) {
  if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  const char* message = dlerror();
  throw hresult_error(hr::module_not_found, to_hstring(message ? message : "the library cannot be loaded"));
}

inline void* symbol(void* library, const char* name) noexcept { return dlsym(library, name); }
#endif

}  // namespace ombrel::library_loader
