// Base64 of RFC 4648 section 4: standard alphabet, "=" padding, no line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ombrel {

constexpr std::size_t base64_length(std::size_t bytes) noexcept { return (bytes + 2) / 3 * 4; }

// Writes exactly base64_length(bytes.size()) characters to `text`.
void encode_base64(std::span<const std::uint8_t> bytes, char16_t* text) noexcept;

}  // namespace ombrel
