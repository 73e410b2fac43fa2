// The system's secure random source on Windows: the preferred generator of
// BCryptGenRandom.
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "tablegen/RandomSource.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {

void SystemRandomSource::Refill() {
  const NTSTATUS status = BCryptGenRandom(nullptr, buffer_.data(), static_cast<ULONG>(buffer_.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
    throw RandomSourceError(std::string("the system random source failed: status ") + code);
  }
  used_ = 0;
}

}  // namespace sorvane::tablegen
