#include "tablegen/SecureWipe.h"

namespace sorvane::tablegen {

void SecureWipe(void* data, std::size_t size) noexcept {
  // Volatile stores are observable behaviour, so the compiler keeps them.
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
  // Keeps later reads of the memory from being reordered before the wipe.
  asm volatile("" : : "r"(data) : "memory");
}

}  // namespace sorvane::tablegen
