// Which vector paths the runtime's conversions (UTF-16 and UTF-8 ASCII runs,
// Base64 text) may take: the environment variable OMBREL_VECTOR_PATH, read
// once per process. "portable" keeps them off every vector path, "avx2" off
// the AVX-512 ones; anything else, or no variable, lets the widest path the
// processor has serve. For tests of the narrower paths on any processor.
#pragma once

namespace ombrel {

enum class vector_switch { widest, portable, avx2 };

vector_switch forced_vector_path() noexcept;

}  // namespace ombrel
