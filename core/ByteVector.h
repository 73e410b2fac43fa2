// The one currency of the core: tables, data and ciphertext.
#pragma once

#include <cstdint>
#include <vector>

namespace sorvane {
using ByteVector = std::vector<std::uint8_t>;
}
