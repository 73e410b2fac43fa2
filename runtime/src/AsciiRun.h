// The leading run of ASCII text, narrowed from UTF-16 to bytes or widened
// from bytes to UTF-16, on the widest path the processor has. Every path
// gives the same result; the portable one is always built.
#pragma once

#include <cstddef>

namespace ombrel {

enum class ascii_path { portable, avx2, avx512 };

// True when this build has the path and the processor offers it (AVX2; or
// AVX-512 F and BW with their register state enabled by the system).
bool ascii_path_available(ascii_path path) noexcept;

// The path conversions take: the widest available, unless
// OMBREL_VECTOR_PATH says "portable" or "avx2" (that path where it is
// available, else the portable one).
ascii_path chosen_ascii_path() noexcept;

// The length of the leading run of units (bytes) below 0x80 of `text`; with
// an output, each of them is also written there as one byte (one unit), and
// nothing past the run. `path` must be available.
std::size_t narrow_ascii(ascii_path path, const char16_t* text, std::size_t units, char* output) noexcept;
std::size_t widen_ascii(ascii_path path, const char* text, std::size_t bytes, char16_t* output) noexcept;

}  // namespace ombrel
