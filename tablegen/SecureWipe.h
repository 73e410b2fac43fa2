// Wiping of key material: the stores are not optimised away even when the
// memory is released right after.
#pragma once

#include <cstddef>
#include <type_traits>

namespace sorvane::tablegen {

void SecureWipe(void* data, std::size_t size) noexcept;

template <typename T>
void SecureWipeObject(T& object) noexcept {
  static_assert(std::is_trivially_copyable_v<T>, "only plain data can be wiped byte by byte");
  SecureWipe(&object, sizeof(T));
}

}  // namespace sorvane::tablegen
