// Whole blocks of an ASCII run with AVX2 or AVX-512 instructions, where the
// build and the processor have them.
#pragma once

#include <cstddef>

namespace ombrel {

bool ascii_avx2_available() noexcept;
bool ascii_avx512_available() noexcept;

// Go through `text` in blocks (32 units or bytes for AVX2, 64 or 32 for
// AVX-512) while every unit of a block is below 0x80, and return how many
// they went through, writing those to `output` when it is not null. The
// caller finishes the run. The path must be available.
std::size_t narrow_ascii_avx2(const char16_t* text, std::size_t units, char* output) noexcept;
std::size_t widen_ascii_avx2(const char* text, std::size_t bytes, char16_t* output) noexcept;
std::size_t narrow_ascii_avx512(const char16_t* text, std::size_t units, char* output) noexcept;
std::size_t widen_ascii_avx512(const char* text, std::size_t bytes, char16_t* output) noexcept;

}  // namespace ombrel
