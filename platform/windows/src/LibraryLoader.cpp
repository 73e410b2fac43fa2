/*
 * Loads a DLL by its path and finds its exports by name; a failed load throws, while a missing
 * symbol gives null.
 */
#include "ombrel/LibraryLoader.h"

#include "Platform.h"

namespace ombrel::library_loader {

void* open(const std::string& path) {
  const hstring wide = to_hstring(path);
  if (HMODULE module = LoadLibraryW(platform::wide(wide.c_str()))) return module;
  // Read before the message is built, as those calls could overwrite the thread's last error.
  const hresult error = platform::last_error();
  throw hresult_error(error, to_hstring("the library cannot be loaded: " + path));
}

void* symbol(void* library, const char* name) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace ombrel::library_loader
