// Overwrites key material before its memory is released; the volatile writes
// keep the compiler from dropping them as dead stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvane {

inline void SecureWipe(void* data, std::size_t size) {
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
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
