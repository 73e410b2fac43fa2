// The system's secure random source on Linux: getrandom.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tablegen/RandomSource.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {

void SystemRandomSource::Refill() {
  std::size_t filled = 0;
  while (filled < buffer_.size()) {
    const ssize_t got = getrandom(buffer_.data() + filled, buffer_.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw RandomSourceError(std::string("the system random source failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  used_ = 0;
}

}  // namespace sorvane::tablegen
