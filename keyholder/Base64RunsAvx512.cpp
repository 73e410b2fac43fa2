// Base64 digits, 64 at a time: one two-register byte lookup gives each
// character's value (or a flag for any character that is no digit), two
// multiply-adds pack four values into 24 bits per 32-bit lane, and one byte
// permute puts the 48 bytes in order. Built natively with AVX-512 F, BW and
// VBMI, or with SORVANE_BASE64_SIMDE against SIMDe (for the tests).
#include "keyholder/Base64Runs.h"

#if defined(SORVANE_BASE64_SIMDE)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#define SORVANE_BASE64_NAMESPACE avx512_simde
// SIMDe's native alias of this one takes the masked form's four arguments.
#define SORVANE_MADD_EPI16 simde_mm512_madd_epi16
#else
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define SORVANE_BASE64_NAMESPACE avx512
#define SORVANE_MADD_EPI16 _mm512_madd_epi16
#endif

namespace sorvane::keyholder::SORVANE_BASE64_NAMESPACE {
namespace {

// The value of each ASCII character below 128 (0x80 for none), in two halves.
struct Values {
  alignas(64) std::uint8_t low[64];
  alignas(64) std::uint8_t high[64];
};

constexpr Values MakeValues() {
  Values values{};
  for (int c = 0; c < 64; ++c) values.low[c] = values.high[c] = 0x80;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(alphabet[v]);
    (c < 64 ? values.low[c] : values.high[c - 64]) = v;
  }
  return values;
}
constexpr Values kValues = MakeValues();

// Byte j of the 48 comes from lane j / 3, most significant byte first.
struct Order {
  alignas(64) std::uint8_t bytes[64];
};
constexpr Order MakeOrder() {
  Order order{};
  for (int j = 0; j < 48; ++j) order.bytes[j] = static_cast<std::uint8_t>(4 * (j / 3) + 2 - j % 3);
  return order;
}
constexpr Order kOrder = MakeOrder();

// The first 48 bytes of `v`, and no byte past them.
inline void StoreFortyEight(std::uint8_t* out, __m512i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm512_extracti32x4_epi32(v, 2));
}

}  // namespace

std::size_t DecodeBase64Runs(const char* text, std::size_t size, std::uint8_t* out) noexcept {
  const __m512i low = _mm512_load_si512(kValues.low), high = _mm512_load_si512(kValues.high);
  const __m512i order = _mm512_load_si512(kOrder.bytes);
  const __m512i pairs = _mm512_set1_epi32(0x01400140);   // a * 64 + b in each 16 bits
  const __m512i quads = _mm512_set1_epi32(0x00011000);   // ab * 4096 + cd in each 32 bits
  std::size_t done = 0;
  for (; size - done >= 64; done += 64, out += 48) {
    const __m512i characters = _mm512_loadu_si512(text + done);
    const __m512i values = _mm512_permutex2var_epi8(low, characters, high);
    // A character at or above 128 indexes by its low seven bits: its own top bit flags it.
    if (_mm512_movepi8_mask(_mm512_or_si512(values, characters)) != 0) break;
    const __m512i packed = SORVANE_MADD_EPI16(_mm512_maddubs_epi16(values, pairs), quads);
    StoreFortyEight(out, _mm512_permutexvar_epi8(order, packed));
  }
  return done;
}

}  // namespace sorvane::keyholder::SORVANE_BASE64_NAMESPACE
