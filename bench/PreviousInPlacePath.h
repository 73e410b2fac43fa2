// The in-place path before the portable walk's one-load steps, for the
// benchmarks' before-and-after ratio.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane::bench {

// Same arguments and result as EncryptBlocks.
void EncryptBlocksPreviousInPlace(const std::uint8_t* workingCopy, const std::uint8_t* data, std::size_t length,
                                  std::uint8_t* out);

}  // namespace sorvane::bench
