/*
 * Goes through text in whole vector blocks, testing each block before storing any of it, and stops
 * at the first that fails or does not fit. The count returned is therefore a block boundary, and
 * more ASCII may follow it. Builds for other processors get the same functions, which report no
 * path and go through nothing, so callers need no conditions of their own.
 */
#include "AsciiRunVector.h"

#include "VectorIntrinsics.h"

namespace ombrel {

#if defined(__x86_64__)

bool ascii_avx2_available() noexcept {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

// The compiler's check includes the system's enabling of the opmask and
// 512-bit register state.
bool ascii_avx512_available() noexcept {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return available;
}

// The target attribute allows AVX2 in this function alone, while the file is built for the
// baseline. On a processor without AVX2 the call would hit an illegal instruction, so
// ascii_avx2_available must have said yes.
__attribute__((target("avx2"))) std::size_t narrow_ascii_avx2(const char16_t* text, std::size_t units,
                                                              char* output) noexcept {
  // Bits 7 to 15, at least one of which is set in every unit from 0x80 up: 0x007F gives 0, 0x0141
  // gives 0x0100.
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  std::size_t at = 0;
  for (; units - at >= 32; at += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 16));
    // The test also keeps packus exact, as it would saturate 0x0141 to 0xFF. It yields the
    // quarters a-low, b-low, a-high, b-high, and 0xD8 selects 0, 2, 1, 3, which is text order.
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) break;
    // packus interleaves the two inputs by 128-bit lane; the permutation puts them back in order.
    if (output)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + at),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  return at;
}

__attribute__((target("avx2"))) std::size_t widen_ascii_avx2(const char* text, std::size_t bytes,
                                                             char16_t* output) noexcept {
  std::size_t at = 0;
  for (; bytes - at >= 32; at += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    // The mask gathers the top bit of each byte, so it is zero just when all 32 are below 0x80.
    if (_mm256_movemask_epi8(v) != 0) break;
    if (output) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + at), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + at + 16),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    }
  }
  return at;
}

__attribute__((target("avx512f,avx512bw"))) std::size_t narrow_ascii_avx512(const char16_t* text, std::size_t units,
                                                                            char* output) noexcept {
  const __m512i high = _mm512_set1_epi16(static_cast<short>(0xFF80));
  std::size_t at = 0;
  for (; units - at >= 64; at += 64) {
    const __m512i a = _mm512_loadu_si512(text + at);
    const __m512i b = _mm512_loadu_si512(text + at + 32);
    if (_mm512_test_epi16_mask(_mm512_or_si512(a, b), high) != 0) break;
    if (output) {
      // This conversion keeps the low byte of each unit in order across the whole register, so no
      // permutation is needed as with packus.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + at), _mm512_cvtepi16_epi8(a));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + at + 32), _mm512_cvtepi16_epi8(b));
    }
  }
  // A block of 64 with another unit in it may still start with 32 ASCII ones.
  for (; units - at >= 32; at += 32) {
    const __m512i a = _mm512_loadu_si512(text + at);
    if (_mm512_test_epi16_mask(a, high) != 0) break;
    if (output) _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + at), _mm512_cvtepi16_epi8(a));
  }
  return at;
}

__attribute__((target("avx512f,avx512bw"))) std::size_t widen_ascii_avx512(const char* text, std::size_t bytes,
                                                                           char16_t* output) noexcept {
  std::size_t at = 0;
  for (; bytes - at >= 64; at += 64) {
    const __m512i v = _mm512_loadu_si512(text + at);
    if (_mm512_movepi8_mask(v) != 0) break;
    if (output) {
      _mm512_storeu_si512(output + at, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)));
      _mm512_storeu_si512(output + at + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1)));
    }
  }
  // Runs at most once: either fewer than 64 bytes remain, or the block that failed has a non-ASCII
  // byte in one of its halves. For 100 ASCII bytes the steps are 64 and 32, and the caller
  // finishes the last 4.
  for (; bytes - at >= 32; at += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    if (_mm256_movemask_epi8(v) != 0) break;
    if (output) _mm512_storeu_si512(output + at, _mm512_cvtepu8_epi16(v));
  }
  return at;
}

#else

bool ascii_avx2_available() noexcept { return false; }
bool ascii_avx512_available() noexcept { return false; }
std::size_t narrow_ascii_avx2(const char16_t*, std::size_t, char*) noexcept { return 0; }
std::size_t widen_ascii_avx2(const char*, std::size_t, char16_t*) noexcept { return 0; }
std::size_t narrow_ascii_avx512(const char16_t*, std::size_t, char*) noexcept { return 0; }
std::size_t widen_ascii_avx512(const char*, std::size_t, char16_t*) noexcept { return 0; }

#endif

}  // namespace ombrel
