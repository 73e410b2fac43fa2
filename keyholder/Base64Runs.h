// Base64 digits decoded 64 at a time with AVX-512 VBMI (see Base64RunsFunction
// in Base64Decoder.h). Built natively (call it only where the processor has
// AVX-512 F, BW and VBMI) and, for the tests, against SIMDe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane::keyholder {
namespace avx512 {
std::size_t DecodeBase64Runs(const char* text, std::size_t size, std::uint8_t* out) noexcept;
}
namespace avx512_simde {
std::size_t DecodeBase64Runs(const char* text, std::size_t size, std::uint8_t* out) noexcept;
}
}  // namespace sorvane::keyholder
