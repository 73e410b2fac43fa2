// Base64 of whole groups with vector instructions, where the processor has
// them: 48 bytes at a time with AVX-512 VBMI, then 12 at a time with SSSE3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {

// Encodes whole groups while 16 bytes can be read from `bytes` (64 for
// the AVX-512 steps); returns how many bytes it encoded (a multiple of 12, 0
// when the processor lacks the instructions or OMBREL_VECTOR_PATH is
// "portable"). The caller encodes the rest.
std::size_t encode_base64_vector(const std::uint8_t* bytes, std::size_t size, char16_t* text) noexcept;

}  // namespace ombrel
