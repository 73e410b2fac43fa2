// The AVX-512 path of plain LEA-128-CTR. Built natively with AVX-512 F and
// BW, or with SORVANE_LEA_SIMDE against SIMDe's portable versions of the same
// intrinsics (for the tests).
//
// Word k of sixteen blocks shares one register, a 32-bit lane each. Lane j
// (128-bit lane j / 4, word j % 4 within it) holds block 4 (j % 4) + j / 4,
// so that transposing each 128-bit lane's 4 x 4 words leaves four registers
// of four consecutive blocks each.
#include "keyholder/LeaLanes.h"
#include "keyholder/LeaPaths.h"

#if defined(SORVANE_LEA_SIMDE)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#define SORVANE_LEA_NAMESPACE avx512_simde
#else
// g++ 12's AVX-512 headers make their "undefined" vectors by self-initialising
// them, which its own uninitialised-use check reports wherever they inline.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define SORVANE_LEA_NAMESPACE avx512
#endif

namespace sorvane::keyholder::SORVANE_LEA_NAMESPACE {
namespace {

using V = __m512i;

constexpr std::size_t Lanes = 16;
constexpr std::size_t Interleaved = 4;  // registers in flight: enough to hide each step's latency

inline V Broadcast(std::uint32_t word) { return _mm512_set1_epi32(static_cast<int>(word)); }

// Block offset of each lane within its register.
inline V LaneOffsets() { return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15); }

// Reverses the bytes of each 32-bit lane.
inline V ByteSwapLanes(V v) {
  const V order = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
  return _mm512_shuffle_epi8(v, order);
}

// One round on the state (a, b, c, d) = (X0, X1, X2, X3) of every register;
// the new state is (b, c, d, a).
template <std::size_t G>
inline void Round(const std::uint32_t* k, V (&a)[G], V (&b)[G], V (&c)[G], V (&d)[G]) {
  const V k0 = Broadcast(k[0]), k1 = Broadcast(k[1]), k2 = Broadcast(k[2]), k4 = Broadcast(k[3]);
  for (std::size_t g = 0; g < G; ++g) {
    d[g] = _mm512_ror_epi32(_mm512_add_epi32(_mm512_xor_si512(c[g], k4), _mm512_xor_si512(d[g], k1)), 3);
    c[g] = _mm512_ror_epi32(_mm512_add_epi32(_mm512_xor_si512(b[g], k2), _mm512_xor_si512(c[g], k1)), 5);
    b[g] = _mm512_rol_epi32(_mm512_add_epi32(_mm512_xor_si512(a[g], k0), _mm512_xor_si512(b[g], k1)), 9);
  }
}

template <std::size_t G>
inline void Encrypt(const LeaSchedule& schedule, V (&x0)[G], V (&x1)[G], V (&x2)[G], V (&x3)[G]) {
  for (std::size_t r = 0; r < LeaRounds; r += 4) {
    Round(schedule.words[r], x0, x1, x2, x3);
    Round(schedule.words[r + 1], x1, x2, x3, x0);
    Round(schedule.words[r + 2], x2, x3, x0, x1);
    Round(schedule.words[r + 3], x3, x0, x1, x2);
  }
}

// The counter blocks `counter` to `counter + 16 G - 1` into the registers.
template <std::size_t G>
inline void LoadCounters(LeaCounter counter, V (&x0)[G], V (&x1)[G], V (&x2)[G], V (&x3)[G]) {
  if (LowWordOnly(counter, Lanes * G)) {
    std::uint32_t w0, w1, w2, w3;
    CounterWords(counter, 0, &w0, &w1, &w2, &w3);
    const V low = _mm512_add_epi32(Broadcast(static_cast<std::uint32_t>(counter.low)), LaneOffsets());
    for (std::size_t g = 0; g < G; ++g) {
      x0[g] = Broadcast(w0);
      x1[g] = Broadcast(w1);
      x2[g] = Broadcast(w2);
      x3[g] = ByteSwapLanes(_mm512_add_epi32(low, Broadcast(static_cast<std::uint32_t>(Lanes * g))));
    }
    return;
  }
  // A carry leaves the low word within these blocks: each block on its own.
  alignas(64) std::uint32_t words[4][Lanes];
  alignas(64) std::uint32_t offsets[Lanes];
  _mm512_store_si512(offsets, LaneOffsets());
  for (std::size_t g = 0; g < G; ++g) {
    for (std::size_t j = 0; j < Lanes; ++j) {
      CounterWords(counter, Lanes * g + offsets[j], &words[0][j], &words[1][j], &words[2][j], &words[3][j]);
    }
    x0[g] = _mm512_load_si512(words[0]);
    x1[g] = _mm512_load_si512(words[1]);
    x2[g] = _mm512_load_si512(words[2]);
    x3[g] = _mm512_load_si512(words[3]);
  }
}

// The keystream of one register set as four runs of four blocks, XORed into
// 256 bytes of `in` and stored to `out`.
inline void XorKeystream(V x0, V x1, V x2, V x3, const std::uint8_t* in, std::uint8_t* out) {
  const V t0 = _mm512_unpacklo_epi32(x0, x1), t1 = _mm512_unpackhi_epi32(x0, x1);
  const V t2 = _mm512_unpacklo_epi32(x2, x3), t3 = _mm512_unpackhi_epi32(x2, x3);
  const V blocks[4] = {_mm512_unpacklo_epi64(t0, t2), _mm512_unpackhi_epi64(t0, t2), _mm512_unpacklo_epi64(t1, t3),
                       _mm512_unpackhi_epi64(t1, t3)};
  for (std::size_t i = 0; i < 4; ++i) {
    const V data = _mm512_loadu_si512(in + 64 * i);
    _mm512_storeu_si512(out + 64 * i, _mm512_xor_si512(data, blocks[i]));
  }
}

template <std::size_t G>
inline void Groups(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out) {
  V x0[G], x1[G], x2[G], x3[G];
  LoadCounters(counter, x0, x1, x2, x3);
  Encrypt(schedule, x0, x1, x2, x3);
  for (std::size_t g = 0; g < G; ++g) {
    XorKeystream(x0[g], x1[g], x2[g], x3[g], in + g * Lanes * LeaBlockSize, out + g * Lanes * LeaBlockSize);
  }
}

}  // namespace

void LeaCtrBlocks(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t blocks) noexcept {
  ForEachGroup<Lanes, Interleaved>(
      counter, in, out, blocks,
      [&](LeaCounter from, const std::uint8_t* data, std::uint8_t* to) { Groups<Interleaved>(schedule, from, data, to); },
      [&](LeaCounter from, const std::uint8_t* data, std::uint8_t* to) { Groups<1>(schedule, from, data, to); });
}

}  // namespace sorvane::keyholder::SORVANE_LEA_NAMESPACE
