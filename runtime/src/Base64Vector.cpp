#include "Base64Vector.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ombrel {

#if defined(__x86_64__)
namespace {

// The four 6-bit indices of every 3-byte group, one per byte, in text order.
__attribute__((target("ssse3"))) __m128i Indices(__m128i bytes) noexcept {
  // Each 32-bit lane gets its group's bytes as b1 b0 b2 b1.
  const __m128i lanes = _mm_shuffle_epi8(bytes, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  const __m128i first_and_third = _mm_mulhi_epu16(_mm_and_si128(lanes, _mm_set1_epi32(0x0FC0FC00)),
                                                  _mm_set1_epi32(0x04000040));
  const __m128i second_and_fourth = _mm_mullo_epi16(_mm_and_si128(lanes, _mm_set1_epi32(0x003F03F0)),
                                                    _mm_set1_epi32(0x01000010));
  return _mm_or_si128(first_and_third, second_and_fourth);
}

// The alphabet's character of every index, as the index plus the offset of its range.
__attribute__((target("ssse3"))) __m128i Characters(__m128i indices) noexcept {
  // Range numbers: 0-25 -> 13, 26-51 -> 0, 52-61 -> 1..10, 62 -> 11, 63 -> 12.
  __m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51));
  const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
  range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm_add_epi8(_mm_shuffle_epi8(offsets, range), indices);
}

__attribute__((target("ssse3"))) std::size_t Encode(const std::uint8_t* bytes, std::size_t size,
                                                    char16_t* text) noexcept {
  std::size_t done = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; size - done >= 16; done += 12, text += 16) {
    const __m128i characters = Characters(Indices(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done))));
    // Each character widened to a little-endian UTF-16 code unit.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm_unpacklo_epi8(characters, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 8), _mm_unpackhi_epi8(characters, zero));
  }
  return done;
}

const bool has_ssse3 = __builtin_cpu_supports("ssse3");

}  // namespace

std::size_t encode_base64_vector(const std::uint8_t* bytes, std::size_t size, char16_t* text) noexcept {
  return has_ssse3 ? Encode(bytes, size, text) : 0;
}

#else

std::size_t encode_base64_vector(const std::uint8_t*, std::size_t, char16_t*) noexcept { return 0; }

#endif

}  // namespace ombrel
