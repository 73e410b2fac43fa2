// The AVX2 path of plain LEA-128-CTR. Built natively with AVX2, or with
// SORVANE_LEA_SIMDE against SIMDe's portable versions of the same intrinsics
// (for the tests).
//
// Word k of eight blocks shares one register, a 32-bit lane each. Lane j
// (128-bit lane j / 4, word j % 4 within it) holds block 2 (j % 4) + j / 4,
// so that transposing each 128-bit lane's 4 x 4 words leaves four registers
// of two consecutive blocks each.
#include "keyholder/LeaLanes.h"
#include "keyholder/LeaPaths.h"

#if defined(SORVANE_LEA_SIMDE)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx2.h>
#define SORVANE_LEA_NAMESPACE avx2_simde
#else
#include <immintrin.h>
#define SORVANE_LEA_NAMESPACE avx2
#endif

namespace sorvane::keyholder::SORVANE_LEA_NAMESPACE {
namespace {

using V = __m256i;

constexpr std::size_t Lanes = 8;
constexpr std::size_t Interleaved = 4;  // registers in flight: enough to hide each step's latency

inline V Broadcast(std::uint32_t word) { return _mm256_set1_epi32(static_cast<int>(word)); }

// Block offset of each lane within its register.
inline V LaneOffsets() { return _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7); }

// Reverses the bytes of each 32-bit lane.
inline V ByteSwapLanes(V v) {
  const V order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11,
                                   10, 9, 8, 15, 14, 13, 12);
  return _mm256_shuffle_epi8(v, order);
}

template <int Left>
inline V RotateLeft(V v) {
  return _mm256_or_si256(_mm256_slli_epi32(v, Left), _mm256_srli_epi32(v, 32 - Left));
}

// One round on the state (a, b, c, d) = (X0, X1, X2, X3) of every register;
// the new state is (b, c, d, a).
template <std::size_t G>
inline void Round(const std::uint32_t* k, V (&a)[G], V (&b)[G], V (&c)[G], V (&d)[G]) {
  const V k0 = Broadcast(k[0]), k1 = Broadcast(k[1]), k2 = Broadcast(k[2]), k4 = Broadcast(k[3]);
  for (std::size_t g = 0; g < G; ++g) {
    d[g] = RotateLeft<29>(_mm256_add_epi32(_mm256_xor_si256(c[g], k4), _mm256_xor_si256(d[g], k1)));
    c[g] = RotateLeft<27>(_mm256_add_epi32(_mm256_xor_si256(b[g], k2), _mm256_xor_si256(c[g], k1)));
    b[g] = RotateLeft<9>(_mm256_add_epi32(_mm256_xor_si256(a[g], k0), _mm256_xor_si256(b[g], k1)));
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

// The counter blocks `counter` to `counter + 8 G - 1` into the registers.
template <std::size_t G>
inline void LoadCounters(LeaCounter counter, V (&x0)[G], V (&x1)[G], V (&x2)[G], V (&x3)[G]) {
  if (LowWordOnly(counter, Lanes * G)) {
    std::uint32_t w0, w1, w2, w3;
    CounterWords(counter, 0, &w0, &w1, &w2, &w3);
    const V low = _mm256_add_epi32(Broadcast(static_cast<std::uint32_t>(counter.low)), LaneOffsets());
    for (std::size_t g = 0; g < G; ++g) {
      x0[g] = Broadcast(w0);
      x1[g] = Broadcast(w1);
      x2[g] = Broadcast(w2);
      x3[g] = ByteSwapLanes(_mm256_add_epi32(low, Broadcast(static_cast<std::uint32_t>(Lanes * g))));
    }
    return;
  }
  // A carry leaves the low word within these blocks: each block on its own.
  alignas(32) std::uint32_t words[4][Lanes];
  alignas(32) std::uint32_t offsets[Lanes];
  _mm256_store_si256(reinterpret_cast<V*>(offsets), LaneOffsets());
  for (std::size_t g = 0; g < G; ++g) {
    for (std::size_t j = 0; j < Lanes; ++j) {
      CounterWords(counter, Lanes * g + offsets[j], &words[0][j], &words[1][j], &words[2][j], &words[3][j]);
    }
    x0[g] = _mm256_load_si256(reinterpret_cast<const V*>(words[0]));
    x1[g] = _mm256_load_si256(reinterpret_cast<const V*>(words[1]));
    x2[g] = _mm256_load_si256(reinterpret_cast<const V*>(words[2]));
    x3[g] = _mm256_load_si256(reinterpret_cast<const V*>(words[3]));
  }
}

// The keystream of one register set as four runs of two blocks, XORed into
// 128 bytes of `in` and stored to `out`.
inline void XorKeystream(V x0, V x1, V x2, V x3, const std::uint8_t* in, std::uint8_t* out) {
  const V t0 = _mm256_unpacklo_epi32(x0, x1), t1 = _mm256_unpackhi_epi32(x0, x1);
  const V t2 = _mm256_unpacklo_epi32(x2, x3), t3 = _mm256_unpackhi_epi32(x2, x3);
  const V blocks[4] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2), _mm256_unpacklo_epi64(t1, t3),
                       _mm256_unpackhi_epi64(t1, t3)};
  for (std::size_t i = 0; i < 4; ++i) {
    const V data = _mm256_loadu_si256(reinterpret_cast<const V*>(in + 32 * i));
    _mm256_storeu_si256(reinterpret_cast<V*>(out + 32 * i), _mm256_xor_si256(data, blocks[i]));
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
