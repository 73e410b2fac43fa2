// Overwrites bytes before their memory is released: buffers may hold keys or
// plaintext. memset is called through a volatile pointer, so the compiler
// cannot drop the call as dead.
#pragma once

#include <cstddef>
#include <cstring>

namespace ombrel {

inline void wipe(void* bytes, std::size_t size) noexcept {
  static void* (*const volatile set)(void*, int, std::size_t) = std::memset;
  if (size != 0) set(bytes, 0, size);
}

}  // namespace ombrel
