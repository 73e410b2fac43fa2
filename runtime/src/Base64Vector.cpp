#include "Base64Vector.h"

#include "VectorIntrinsics.h"
#include "VectorSwitch.h"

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

// 48 bytes to 64 characters at a time while 64 bytes can be read: each
// group's bytes placed in a 32-bit lane as b1 b0 b2 b1, its four 6-bit
// fields picked out by one multishift (the top two bits of each byte are
// left over, and the lookup ignores them), each field looked up in the
// alphabet, and the characters widened to UTF-16 code units.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t EncodeVbmi(const std::uint8_t* bytes,
                                                                              std::size_t size,
                                                                              char16_t* text) noexcept {
  const __m512i lanes = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                                          0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                                          0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  // Bit offsets in each 64-bit word of the four fields of each of its two groups.
  const __m512i fields = _mm512_set1_epi64(0x3036242a1016040a);
  const __m512i alphabet = _mm512_loadu_si512("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  std::size_t done = 0;
  for (; size - done >= 64; done += 48, text += 64) {
    const __m512i groups = _mm512_permutexvar_epi8(lanes, _mm512_loadu_si512(bytes + done));
    const __m512i characters = _mm512_permutexvar_epi8(_mm512_multishift_epi64_epi8(fields, groups), alphabet);
    _mm512_storeu_si512(text, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(characters)));
    _mm512_storeu_si512(text + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(characters, 1)));
  }
  return done;
}

// The compiler's check includes the system's enabling of the 512-bit state.
const bool has_ssse3 = __builtin_cpu_supports("ssse3");
const bool has_vbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");

}  // namespace

std::size_t encode_base64_vector(const std::uint8_t* bytes, std::size_t size, char16_t* text) noexcept {
  const vector_switch forced = forced_vector_path();
  if (forced == vector_switch::portable || !has_ssse3) return 0;
  std::size_t done = 0;
  if (forced != vector_switch::avx2 && has_vbmi) done = EncodeVbmi(bytes, size, text);
  return done + Encode(bytes + done, size - done, text + done / 3 * 4);
}

#else

std::size_t encode_base64_vector(const std::uint8_t*, std::size_t, char16_t*) noexcept { return 0; }

#endif

}  // namespace ombrel
