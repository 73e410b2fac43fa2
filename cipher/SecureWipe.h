// Overwrites key material before its memory is released. memset is called
// through a volatile pointer, so the compiler cannot prove the call dead and
// drop it, and it runs at memset's speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace sorvane {

inline void SecureWipe(void* data, std::size_t size) noexcept {
  static void* (*const volatile wipe)(void*, int, std::size_t) = std::memset;
  if (size != 0) wipe(data, 0, size);
}

template <typename T>
void SecureWipeObject(T& object) noexcept {
  static_assert(std::is_trivially_copyable_v<T>, "only plain data can be wiped byte by byte");
  SecureWipe(&object, sizeof(T));
}

// Wipes a byte vector when the scope ends, on every path.
class ScopedWipe {
 public:
  explicit ScopedWipe(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;
  ~ScopedWipe() { SecureWipe(bytes_.data(), bytes_.size()); }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace sorvane
