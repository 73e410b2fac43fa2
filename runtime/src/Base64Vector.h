// Base64 of whole groups with 16-byte vector instructions, where the
// processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {

// Encodes 12 bytes to 16 characters at a time while 16 bytes can be read from
// `bytes`; returns how many bytes it encoded (a multiple of 12, 0 when the
// processor lacks the instructions). The caller encodes the rest.
std::size_t encode_base64_vector(const std::uint8_t* bytes, std::size_t size, char16_t* text) noexcept;

}  // namespace ombrel
