// The AVX-512 path. Built natively with AVX-512 F, BW and VBMI, or with
// SORVANE_AVX512_SIMDE against SIMDe's portable versions of the same
// intrinsics (for the tests). It calls nothing inline from the other files
// (whose instructions must stay baseline) but the intrinsics and its own
// functions here, and reaches the counters through CounterSequence's
// out-of-line members.
#include "cipher/Avx512Blocks.h"

#include <cstring>

#if defined(SORVANE_AVX512_SIMDE)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#define SORVANE_WIDE_NAMESPACE avx512_simde
#define SORVANE_WIDE_MASK simde__mmask64
#else
// g++ 12's AVX-512 headers make their "undefined" vectors by self-initialising
// them, which its own uninitialised-use check reports wherever they inline.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define SORVANE_WIDE_NAMESPACE avx512
#define SORVANE_WIDE_MASK __mmask64
#endif

#include "cipher/CounterSequence.h"

namespace sorvane::SORVANE_WIDE_NAMESPACE {
namespace {

using V = __m512i;
using Mask = SORVANE_WIDE_MASK;

constexpr std::size_t kNibbleStride = WideBatchGroups * WideLanes;  // between a word's nibble vectors
constexpr std::size_t kWindow[3] = {5, 1, 0};                       // rotate window offset per word
static_assert(WideBatchGroups > 4, "the groups short of a whole batch go in batches of 4, 2 and 1");

// ---------------------------------------------------------------------------
// Small vector helpers.

inline V Zero() { return _mm512_setzero_si512(); }
inline V Bytes(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }
inline V Load(const void* p) { return _mm512_load_si512(p); }
inline V LoadUnaligned(const void* p) { return _mm512_loadu_si512(p); }
inline void Store(void* p, V v) { _mm512_store_si512(p, v); }
inline void StoreUnaligned(void* p, V v) { _mm512_storeu_si512(p, v); }
inline V Row(const std::uint8_t* row) {  // a 16-byte row in every 128-bit lane
  return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}
inline V RowUnaligned(const std::uint8_t* row) {
  return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
}
inline V LowNibbles(V v) { return _mm512_and_si512(v, Bytes(0x0F)); }
inline V HighNibbles(V v) { return _mm512_and_si512(_mm512_srli_epi16(v, 4), Bytes(0x0F)); }
inline V Join(V low, V high) { return _mm512_or_si512(low, _mm512_slli_epi16(high, 4)); }  // both below 16
inline Mask TopBits(V v) { return _mm512_movepi8_mask(v); }

inline std::uint32_t LoadLittle32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A 256-byte table in four registers, looked up at a whole byte index: bits
// 0-6 pick within each half, bit 7 (`top`) picks the half.
struct Table256 {
  V q0, q1, q2, q3;
};

inline Table256 LoadTable(const std::uint8_t* t) { return {Load(t), Load(t + 64), Load(t + 128), Load(t + 192)}; }

inline V Lookup256(const Table256& t, V index, Mask top) {
  return _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(t.q0, index, t.q1),
                                _mm512_permutex2var_epi8(t.q2, index, t.q3));
}

// ---------------------------------------------------------------------------
// Rearranging the table.

// One chain table. A step can receive a carry of 1 (or 2, 3) when a byte the
// previous step can pick holds it: first bytes always, second bytes when
// that step itself can receive 1; only then are its second bytes read.
void RearrangeChain(const std::uint8_t* chain, std::uint8_t (*steps)[2][256], std::uint8_t* needsSecond,
                    std::uint8_t* needsStop) {
  alignas(64) std::uint8_t evenBytes[64], oddBytes[64];
  for (unsigned b = 0; b < 64; ++b) {
    evenBytes[b] = static_cast<std::uint8_t>(2 * b);
    oddBytes[b] = static_cast<std::uint8_t>(2 * b + 1);
  }
  const V even = Load(evenBytes), odd = Load(oddBytes);
  const V one = Bytes(kWideCarryOne), stop = Bytes(kWideCarryStop);
  bool carryOne = false;
  bool carryStop = false;
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    const std::uint8_t* step = chain + StepTableSize * i;
    // The last step's carry is dropped: its results keep their output nibbles only.
    const V keep = Bytes(i + 1 < ChainSteps ? 0x3F : 0x0F);
    V first[4], second[4];
    // The bits of every byte the step can pick, first and second bytes
    // apart, and those in which a first and a second byte differ.
    V anyFirst = Zero(), anySecond = Zero(), differ = Zero();
#pragma GCC unroll 4
    for (std::size_t m = 0; m < 4; ++m) {
      // Entries 64m to 64m + 63.
      const V a = LoadUnaligned(step + 128 * m), b = LoadUnaligned(step + 128 * m + 64);
      first[m] = _mm512_and_si512(_mm512_permutex2var_epi8(a, even, b), keep);
      anyFirst = _mm512_or_si512(anyFirst, first[m]);
      if (carryOne) {
        second[m] = _mm512_and_si512(_mm512_permutex2var_epi8(a, odd, b), keep);
        anySecond = _mm512_or_si512(anySecond, second[m]);
        differ = _mm512_or_si512(differ, _mm512_xor_si512(first[m], second[m]));
      }
    }
    needsSecond[i] = carryOne && _mm512_test_epi8_mask(differ, differ) != 0;
    needsStop[i] = carryStop;
    for (std::size_t m = 0; m < 4; ++m) Store(steps[i][0] + 64 * m, first[m]);
    if (needsSecond[i]) {
      for (std::size_t m = 0; m < 4; ++m) Store(steps[i][1] + 64 * m, second[m]);
    }
    // A carry of 1 can follow where some byte has bit 4 (a carry of 3 as
    // well, which only makes the next step do more than it needs).
    const V picked = carryOne ? _mm512_or_si512(anyFirst, anySecond) : anyFirst;
    const bool nextOne = _mm512_test_epi8_mask(picked, one) != 0;
    const bool nextStop = _mm512_test_epi8_mask(picked, stop) != 0;
    carryOne = nextOne;
    carryStop = nextStop;
  }
}

// True for the chain tables some walk reads: all but slot 5's sum tables.
constexpr bool ChainTableIsRead(std::size_t t) { return t < 15 || t >= 18; }

void RearrangeMaps(const std::uint8_t* workingCopy, WideTable& table) {
  // Round 4's word-3 maps: a whole DecodeWordMaps entry indexes the 256
  // bytes from the shared map's start (inside the working copy).
  const Table256 shared = {LoadUnaligned(workingCopy + DecodeSharedMapOffset),
                           LoadUnaligned(workingCopy + DecodeSharedMapOffset + 64),
                           LoadUnaligned(workingCopy + DecodeSharedMapOffset + 128),
                           LoadUnaligned(workingCopy + DecodeSharedMapOffset + 192)};
  for (std::size_t m = 0; m < 2; ++m) {
    const V entries = LoadUnaligned(workingCopy + DecodeWordMapsOffset + 64 * m);
    Store(table.decodeWordThree[4 * m], LowNibbles(Lookup256(shared, entries, TopBits(entries))));
    Store(table.encodeWordThree[4 * m], LowNibbles(LoadUnaligned(workingCopy + EncodeWordMapsOffset + 64 * m)));
  }
  // Which keystream maps have entries of 16 or more, and of 128 or more: a
  // bit per entry, 16 per map.
  std::uint64_t sixteen[8], large[8];
  for (std::size_t m = 0; m < 8; ++m) {
    const V entries = LoadUnaligned(workingCopy + KeystreamDecodeMapsOffset + 64 * m);
    Store(table.keystreamMaps[4 * m], entries);
    sixteen[m] = static_cast<std::uint64_t>(_mm512_test_epi8_mask(entries, Bytes(0xF0)));
    large[m] = static_cast<std::uint64_t>(TopBits(entries));
  }
  for (std::size_t p = 0; p < 32; ++p) {
    const unsigned shift = 16 * (p % 4);
    const bool reachesSixteen = ((sixteen[p / 4] >> shift) & 0xFFFFu) != 0;
    const bool reachesLarge = ((large[p / 4] >> shift) & 0xFFFFu) != 0;
    table.outputReach[p] = reachesLarge ? 2 : reachesSixteen ? 1 : 0;
    // At most 255 bytes past map p's start, inside the working copy.
    const std::uint8_t* outputMap = workingCopy + OutputEncodeMapsOffset + 16 * p;
    for (std::size_t m = 0; m < 4; ++m) {
      Store(table.outputMaps[p] + 64 * m, LowNibbles(LoadUnaligned(outputMap + 64 * m)));
    }
  }
  for (std::size_t q = 0; q < MiddleRoundCount; ++q) {
    for (std::size_t m = 0; m < RoundKeyWords; ++m) {
      table.roundKeys[q][m] = LoadLittle32(workingCopy + MiddleRoundKeysOffset + RoundKeyRecordSize * q + 4 * m);
    }
  }
}

// ---------------------------------------------------------------------------
// Chain walks over the groups of a batch.

// One step in each of the N groups: entry 16 * high + low of the step's
// table, the second byte where the carry is 1, 0 where it is 2 or 3 (bit 5).
// The coded results stay in `carry` for the next step.
template <bool Second, bool Stop, std::size_t N>
[[gnu::always_inline]] inline void Step(const std::uint8_t (*rows)[256], const std::uint8_t* high,
                                        const std::uint8_t* low, std::uint8_t* out, V (&carry)[N]) {
  const Table256 first = LoadTable(rows[0]);
  Table256 second{};
  if constexpr (Second) second = LoadTable(rows[1]);
#pragma GCC unroll 8
  for (std::size_t g = 0; g < N; ++g) {
    const std::size_t at = WideLanes * g;
    // Both nibbles below 16: the shift moves nothing across bytes.
    const V index = _mm512_add_epi8(_mm512_slli_epi16(Load(high + at), 4), Load(low + at));
    const Mask top = TopBits(index);
    V r = Lookup256(first, index, top);
    if constexpr (Second) {
      // Bit 4 alone is a carry of 1; with bit 5 as well it is 3, which the stop below clears.
      r = _mm512_mask_blend_epi8(_mm512_test_epi8_mask(carry[g], Bytes(kWideCarryOne)), r,
                                 Lookup256(second, index, top));
    }
    if constexpr (Stop) r = _mm512_maskz_mov_epi8(~_mm512_test_epi8_mask(carry[g], Bytes(kWideCarryStop)), r);
    carry[g] = r;
    Store(out + at, LowNibbles(r));
  }
}

// Walks chain table t in N groups; step i's entry indices are
// 16 * high[i] + low[i], and nibble i goes to out + i * kNibbleStride.
template <std::size_t N>
void Walk(const WideTable& table, std::size_t t, const std::uint8_t* const (&high)[8],
          const std::uint8_t* const (&low)[8], std::uint8_t* out) {
  V carry[N];
  for (std::size_t g = 0; g < N; ++g) carry[g] = Zero();
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    const auto rows = table.steps[t][i];
    std::uint8_t* to = out + kNibbleStride * i;
    const unsigned kind = (table.needsSecond[t][i] ? 1u : 0u) | (table.needsStop[t][i] ? 2u : 0u);
    switch (kind) {
      case 0:
        Step<false, false>(rows, high[i], low[i], to, carry);
        break;
      case 1:
        Step<true, false>(rows, high[i], low[i], to, carry);
        break;
      case 2:
        Step<false, true>(rows, high[i], low[i], to, carry);
        break;
      default:
        Step<true, true>(rows, high[i], low[i], to, carry);
        break;
    }
  }
}

inline const std::uint8_t* Nibble(const std::uint8_t* word, std::size_t i) { return word + kNibbleStride * i; }

// Index i is 16 * nibble i of x + nibble i of y.
template <std::size_t N>
void LookupSum(const WideTable& table, std::size_t slot, std::size_t w, const std::uint8_t* x, const std::uint8_t* y,
               std::uint8_t* sum) {
  const std::uint8_t* high[8];
  const std::uint8_t* low[8];
  for (std::size_t i = 0; i < 8; ++i) {
    high[i] = Nibble(x, i);
    low[i] = Nibble(y, i);
  }
  Walk<N>(table, 3 * slot + w, high, low, sum);
}

// Index i pairs nibbles (i + d + 1, i + d) mod 8 of v.
template <std::size_t N>
void LookupRotate(const WideTable& table, std::size_t slot, std::size_t w, const std::uint8_t* v, std::uint8_t* out) {
  const std::size_t d = kWindow[w];
  const std::uint8_t* high[8];
  const std::uint8_t* low[8];
  for (std::size_t i = 0; i < 8; ++i) {
    high[i] = Nibble(v, (i + d + 1) % 8);
    low[i] = Nibble(v, (i + d) % 8);
  }
  Walk<N>(table, ChainTablesPerRegion + 3 * slot + w, high, low, out);
}

// Which word buffer holds what: the state, one spare, the sum being rotated
// (six buffers, 26 KiB for a batch of eight groups).
struct Words {
  std::uint8_t* state[4];
  std::uint8_t* spare;
  std::uint8_t* sum;
};

// A table round's new words 0 to 2, each sum rotated as soon as it is made:
// new word 0 into the spare buffer (old word 0 stays, as the new word 3),
// new words 1 and 2 over old words 1 and 2, which no later walk of the
// round reads. Afterwards the old word 3's buffer is the spare.
template <std::size_t N>
void TableRound(const WideTable& table, std::size_t slot, Words& words) {
  std::uint8_t* const target[3] = {words.spare, words.state[1], words.state[2]};
  for (std::size_t w = 0; w < 3; ++w) {
    LookupSum<N>(table, slot, w, words.state[w], words.state[w + 1], words.sum);
    LookupRotate<N>(table, slot, w, words.sum, target[w]);
  }
  std::uint8_t* const oldZero = words.state[0];
  words.spare = words.state[3];
  words.state[0] = target[0];
  words.state[3] = oldZero;
}

// A word nibble by nibble through 16-entry maps, in place.
void MapWord(const std::uint8_t (*maps)[16], std::uint8_t* word, std::size_t groups) {
  for (std::size_t i = 0; i < 8; ++i) {
    const V map = Row(maps[i]);
    for (std::size_t g = 0; g < groups; ++g) {
      std::uint8_t* at = word + kNibbleStride * i + WideLanes * g;
      Store(at, _mm512_shuffle_epi8(map, Load(at)));
    }
  }
}

// ---------------------------------------------------------------------------
// Middle rounds in 32-bit lanes. A word's eight nibble vectors of one group
// become 64 32-bit lanes in four vectors; the lane order is the same for
// every word, and FromLanes undoes ToLanes exactly.

void ToLanes(const std::uint8_t* word, std::size_t g, std::uint32_t* lanes) {
  const std::size_t at = WideLanes * g;
  const auto nibble = [&](std::size_t i) { return Load(word + kNibbleStride * i + at); };
  const V p0 = Join(nibble(0), nibble(1)), p1 = Join(nibble(2), nibble(3));
  const V p2 = Join(nibble(4), nibble(5)), p3 = Join(nibble(6), nibble(7));
  const V a = _mm512_unpacklo_epi8(p0, p1), b = _mm512_unpackhi_epi8(p0, p1);
  const V c = _mm512_unpacklo_epi8(p2, p3), d = _mm512_unpackhi_epi8(p2, p3);
  Store(lanes + 0, _mm512_unpacklo_epi16(a, c));
  Store(lanes + 16, _mm512_unpackhi_epi16(a, c));
  Store(lanes + 32, _mm512_unpacklo_epi16(b, d));
  Store(lanes + 48, _mm512_unpackhi_epi16(b, d));
}

void FromLanes(const std::uint32_t* lanes, std::uint8_t* word, std::size_t g) {
  alignas(16) static constexpr std::uint8_t kGather[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  const V gather = Row(kGather);
  const V w0 = _mm512_shuffle_epi8(Load(lanes + 0), gather);
  const V w1 = _mm512_shuffle_epi8(Load(lanes + 16), gather);
  const V w2 = _mm512_shuffle_epi8(Load(lanes + 32), gather);
  const V w3 = _mm512_shuffle_epi8(Load(lanes + 48), gather);
  const V x0 = _mm512_unpacklo_epi32(w0, w1), x1 = _mm512_unpackhi_epi32(w0, w1);
  const V x2 = _mm512_unpacklo_epi32(w2, w3), x3 = _mm512_unpackhi_epi32(w2, w3);
  const V p[4] = {_mm512_unpacklo_epi64(x0, x2), _mm512_unpackhi_epi64(x0, x2), _mm512_unpacklo_epi64(x1, x3),
                  _mm512_unpackhi_epi64(x1, x3)};
  const std::size_t at = WideLanes * g;
  for (std::size_t k = 0; k < 4; ++k) {
    Store(word + kNibbleStride * (2 * k) + at, LowNibbles(p[k]));
    Store(word + kNibbleStride * (2 * k + 1) + at, HighNibbles(p[k]));
  }
}

inline V Key(const std::uint32_t* record, std::size_t m) { return _mm512_set1_epi32(static_cast<int>(record[m])); }

inline V KeyedSum(V a, V b, const std::uint32_t* record, std::size_t w) {
  return _mm512_add_epi32(_mm512_xor_si512(a, Key(record, 2 * w)), _mm512_xor_si512(b, Key(record, 2 * w + 1)));
}

// Rounds 5 to 18, then round 19's plain sums: afterwards the lanes hold the
// three sums in words 0 to 2 and round 19's old word 0 in word 3. The four
// vectors of 16 lanes go through each round together.
void MiddleRounds(const WideTable& table, std::uint32_t (*lanes)[WideLanes]) {
  constexpr std::size_t kParts = WideLanes / 16;
  V s0[kParts], s1[kParts], s2[kParts], s3[kParts];
  for (std::size_t c = 0; c < kParts; ++c) {
    s0[c] = Load(lanes[0] + 16 * c);
    s1[c] = Load(lanes[1] + 16 * c);
    s2[c] = Load(lanes[2] + 16 * c);
    s3[c] = Load(lanes[3] + 16 * c);
  }
  for (std::size_t q = 0; q < 14; ++q) {
    const std::uint32_t* record = table.roundKeys[q];
#pragma GCC unroll 4
    for (std::size_t c = 0; c < kParts; ++c) {
      const V n0 = _mm512_rol_epi32(KeyedSum(s0[c], s1[c], record, 0), 9);
      const V n1 = _mm512_ror_epi32(KeyedSum(s1[c], s2[c], record, 1), 5);
      const V n2 = _mm512_ror_epi32(KeyedSum(s2[c], s3[c], record, 2), 3);
      s3[c] = s0[c];
      s0[c] = n0;
      s1[c] = n1;
      s2[c] = n2;
    }
  }
  const std::uint32_t* record = table.roundKeys[14];
  for (std::size_t c = 0; c < kParts; ++c) {
    Store(lanes[0] + 16 * c, KeyedSum(s0[c], s1[c], record, 0));
    Store(lanes[1] + 16 * c, KeyedSum(s1[c], s2[c], record, 1));
    Store(lanes[2] + 16 * c, KeyedSum(s2[c], s3[c], record, 2));
    Store(lanes[3] + 16 * c, s0[c]);
  }
}

// ---------------------------------------------------------------------------
// Counters in, ciphertext out.

// Transposes the 16 x 16 bytes in each 128-bit lane of the sixteen vectors:
// byte c of lane q of r[i] becomes byte i of lane q of r[c]. Each pass moves
// bit string (row, column) one place to the left, so four passes swap row
// and column.
inline void Transpose(V (&r)[16]) {
  for (int pass = 0; pass < 4; ++pass) {
    V t[16];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
      t[2 * i] = _mm512_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm512_unpackhi_epi8(r[i], r[i + 8]);
    }
#pragma GCC unroll 16
    for (std::size_t i = 0; i < 16; ++i) r[i] = t[i];
  }
}

// The 64 blocks of a group, 16 bytes each: afterwards vector m holds byte m
// of every block, block 4k + q in lane 16q + k.
inline void LoadBlocks(const std::uint8_t* blocks, V (&r)[16]) {
  for (std::size_t k = 0; k < 16; ++k) r[k] = LoadUnaligned(blocks + 64 * k);
  Transpose(r);
}

inline void StoreBlocks(V (&r)[16], std::uint8_t* blocks) {
  Transpose(r);
  for (std::size_t k = 0; k < 16; ++k) StoreUnaligned(blocks + 64 * k, r[k]);
}

inline std::uint8_t* NibbleAt(const Words& words, std::size_t p, std::size_t g) {
  return words.state[p / 8] + kNibbleStride * (p % 8) + WideLanes * g;
}

// Group g's counter blocks into the state's nibble vectors: nibble positions
// 2m (low) and 2m + 1 (high) of byte m.
void LoadCounters(const WideBatch& batch, const Words& words, std::size_t g) {
  V r[16];
  LoadBlocks(batch.counters[WideLanes * g], r);
  for (std::size_t m = 0; m < BlockSize; ++m) {
    Store(NibbleAt(words, 2 * m, g), LowNibbles(r[m]));
    Store(NibbleAt(words, 2 * m + 1, g), HighNibbles(r[m]));
  }
}

// Lane t of a group holds block BlockOfLane(t) (LoadBlocks' order).
constexpr std::size_t BlockOfLane(std::size_t t) { return 4 * (t % 16) + t / 16; }

// The lanes whose block number has bit k set.
constexpr std::uint64_t LanesWithBlockBit(unsigned k) {
  std::uint64_t lanes = 0;
  for (std::size_t t = 0; t < WideLanes; ++t) lanes |= std::uint64_t{(BlockOfLane(t) >> k) & 1u} << t;
  return lanes;
}
constexpr std::uint64_t kBlockBitLanes[6] = {LanesWithBlockBit(0), LanesWithBlockBit(1), LanesWithBlockBit(2),
                                             LanesWithBlockBit(3), LanesWithBlockBit(4), LanesWithBlockBit(5)};
constexpr std::size_t kLastLane = 63;
static_assert(BlockOfLane(kLastLane) == WideLanes - 1);

// The lanes whose block number is at least `first`.
std::uint64_t LanesFromBlock(std::size_t first) {
  std::uint64_t lanes = 0;
  for (std::size_t t = 0; t < WideLanes; ++t) lanes |= std::uint64_t{BlockOfLane(t) >= first ? 1u : 0u} << t;
  return lanes;
}

// Group g's 64 counter blocks into the state's nibble vectors. Block 0 comes
// from the sequence; byte 15 of block b is byte 15 of block 0 after b
// increments, which the jump tables give for all lanes at once whether or
// not the increments carry; bytes 0 to 14 are block 0's up to the first
// carry and the carried block's after it. With two carries or more in the
// group (counter maps that do not invert each other) the sequence makes
// every block.
void MakeCounters(const WideTable& table, WideBatch& batch, const Words& words, std::size_t g,
                  CounterSequence& counters) {
  std::uint8_t* blocks = batch.counters[WideLanes * g];
  counters.NextBlocks(blocks, 1, table.counterStep);
  V last = Bytes(blocks[BlockSize - 1]);
  for (unsigned k = 0; k < 6; ++k) {
    const V jumped = Lookup256(LoadTable(table.counterJump[k]), last, TopBits(last));
    last = _mm512_mask_blend_epi8(kBlockBitLanes[k], last, jumped);
  }
  // Carries out of blocks 0 to 62.
  const std::uint64_t carries = static_cast<std::uint64_t>(TopBits(Lookup256(LoadTable(table.counterCarries), last,
                                                                             TopBits(last)))) &
                                ~(std::uint64_t{1} << kLastLane);
  if ((carries & (carries - 1)) != 0) {
    counters.NextBlocks(blocks + BlockSize, WideLanes - 1, table.counterStep);
    LoadCounters(batch, words, g);
    return;
  }
  Store(batch.lastBytes, last);
  std::uint8_t* carried = batch.counterBlocks[0];
  std::uint64_t after = 0;  // the lanes of the blocks after the carry
  if (carries != 0) {
    const std::size_t lane = static_cast<std::size_t>(__builtin_ctzll(carries));
    std::uint8_t* before = batch.counterBlocks[1];
    std::memcpy(before, blocks, BlockSize);
    before[BlockSize - 1] = batch.lastBytes[lane];
    counters.Resume(before);
    counters.Next(carried);
    after = LanesFromBlock(BlockOfLane(lane) + 1);
  } else {
    std::memcpy(carried, blocks, BlockSize);
  }
  for (std::size_t m = 0; m + 1 < BlockSize; ++m) {
    const V low = _mm512_mask_blend_epi8(after, Bytes(blocks[m] & 0x0F), Bytes(carried[m] & 0x0F));
    const V high = _mm512_mask_blend_epi8(after, Bytes(blocks[m] >> 4), Bytes(carried[m] >> 4));
    Store(NibbleAt(words, 2 * m, g), low);
    Store(NibbleAt(words, 2 * m + 1, g), high);
  }
  Store(NibbleAt(words, 30, g), LowNibbles(last));
  Store(NibbleAt(words, 31, g), HighNibbles(last));
  // The sequence goes on after block 63.
  carried[BlockSize - 1] = batch.lastBytes[kLastLane];
  counters.Resume(carried);
}

// One output nibble per lane at position p: OutputEncodeMaps at index
// (whole keystream entry XOR data nibble) from map p's start.
inline V OutputNibble(const WideTable& table, std::size_t p, V keystream, V data) {
  const V index = _mm512_xor_si512(_mm512_shuffle_epi8(Row(table.keystreamMaps[p]), keystream), data);
  const std::uint8_t* map = table.outputMaps[p];
  switch (table.outputReach[p]) {
    case 0:
      return _mm512_shuffle_epi8(Row(map), index);
    case 1:
      return _mm512_permutex2var_epi8(Load(map), index, Load(map + 64));
    default:
      return Lookup256(LoadTable(map), index, TopBits(index));
  }
}

void ApplyKeystream(const WideTable& table, const Words& words, std::size_t g, const std::uint8_t* data,
                    std::uint8_t* out) {
  V r[16];
  LoadBlocks(data, r);
  for (std::size_t m = 0; m < BlockSize; ++m) {
    const std::size_t p = 2 * m;
    const V low = OutputNibble(table, p, Load(NibbleAt(words, p, g)), LowNibbles(r[m]));
    const V high = OutputNibble(table, p + 1, Load(NibbleAt(words, p + 1, g)), HighNibbles(r[m]));
    r[m] = Join(low, high);
  }
  StoreBlocks(r, out);
}

// N groups of 64 blocks: group g from data[g] to out[g].
template <std::size_t N>
void EncryptBatch(const WideTable& table, WideBatch& batch, CounterSequence& counters, const std::uint8_t* const* data,
                  std::uint8_t* const* out) {
  constexpr std::size_t groups = N;
  Words words{{batch.words[0], batch.words[1], batch.words[2], batch.words[3]}, batch.words[4], batch.words[5]};
  for (std::size_t g = 0; g < groups; ++g) MakeCounters(table, batch, words, g, counters);
  for (std::size_t slot = 0; slot < 4; ++slot) TableRound<N>(table, slot, words);
  // Round 4: its new word 3 is the old word 0 through the decoding maps.
  TableRound<N>(table, 4, words);
  MapWord(table.decodeWordThree, words.state[3], groups);
  for (std::size_t g = 0; g < groups; ++g) {
    for (std::size_t w = 0; w < 4; ++w) ToLanes(words.state[w], g, batch.lanes[g][w]);
    MiddleRounds(table, batch.lanes[g]);
  }
  // Round 19: the sums rotated and encoded by slot 5's rotate tables, the new
  // word 3 through EncodeWordMaps.
  for (std::size_t g = 0; g < groups; ++g) FromLanes(batch.lanes[g][3], words.state[3], g);
  for (std::size_t w = 0; w < 3; ++w) {
    for (std::size_t g = 0; g < groups; ++g) FromLanes(batch.lanes[g][w], words.sum, g);
    LookupRotate<N>(table, 5, w, words.sum, words.state[w]);
  }
  MapWord(table.encodeWordThree, words.state[3], groups);
  for (std::size_t slot = 6; slot < 10; ++slot) TableRound<N>(table, slot, words);
  for (std::size_t g = 0; g < groups; ++g) ApplyKeystream(table, words, g, data[g], out[g]);
}

}  // namespace

WideScratch* AlignedWideScratch(std::uint8_t* scratch) noexcept {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(scratch);
  const std::uintptr_t aligned = (address + alignof(WideScratch) - 1) & ~(std::uintptr_t{alignof(WideScratch)} - 1);
  return reinterpret_cast<WideScratch*>(scratch + (aligned - address));
}

// Byte 15 of the counter under IncrementCounter: decoded, plus one, encoded,
// for all 256 values at once; the carry into byte 14 where the sum is 0.
void RearrangeCounterSteps(const std::uint8_t* workingCopy, WideTable& table) {
  const std::uint8_t* encode = workingCopy + CounterEncodeMapsOffset + NibbleMapSize * 30;
  const std::uint8_t* decode = workingCopy + CounterDecodeMapsOffset + NibbleMapSize * 30;
  const V encodeLow = RowUnaligned(encode), encodeHigh = RowUnaligned(encode + NibbleMapSize);
  const V decodeLow = RowUnaligned(decode), decodeHigh = RowUnaligned(decode + NibbleMapSize);
  alignas(64) std::uint8_t values[64];
  for (unsigned b = 0; b < 64; ++b) values[b] = static_cast<std::uint8_t>(b);
  for (std::size_t m = 0; m < 4; ++m) {
    const V e = _mm512_add_epi8(Load(values), Bytes(static_cast<int>(64 * m)));
    const V plain = _mm512_add_epi8(Join(LowNibbles(_mm512_shuffle_epi8(decodeLow, LowNibbles(e))),
                                         LowNibbles(_mm512_shuffle_epi8(decodeHigh, HighNibbles(e)))),
                                    Bytes(1));
    const V next = Join(LowNibbles(_mm512_shuffle_epi8(encodeLow, LowNibbles(plain))),
                        LowNibbles(_mm512_shuffle_epi8(encodeHigh, HighNibbles(plain))));
    Store(table.counterJump[0] + 64 * m, next);
    Store(table.counterCarries + 64 * m,
          _mm512_maskz_mov_epi8(_mm512_cmpeq_epi8_mask(plain, Zero()), Bytes(kWideCarryOut)));
  }
  // 2^(k+1) increments are 2^k twice.
  for (std::size_t k = 0; k + 1 < 6; ++k) {
    const Table256 jump = LoadTable(table.counterJump[k]);
    for (std::size_t m = 0; m < 4; ++m) {
      const V once = Load(table.counterJump[k] + 64 * m);
      Store(table.counterJump[k + 1] + 64 * m, Lookup256(jump, once, TopBits(once)));
    }
  }
  for (std::size_t e = 0; e < 256; ++e) {
    table.counterStep[e] = table.counterCarries[e] != 0 ? kCounterCarries : table.counterJump[0][e];
  }
}

void RearrangeTableWide(const std::uint8_t* workingCopy, WideTable& table) {
  for (std::size_t t = 0; t < WideChainTables; ++t) {
    if (!ChainTableIsRead(t)) continue;
    RearrangeChain(workingCopy + ChainAreaOffset + ChainTableSize * t, table.steps[t], table.needsSecond[t],
                   table.needsStop[t]);
  }
  RearrangeMaps(workingCopy, table);
  RearrangeCounterSteps(workingCopy, table);
}

void EncryptWide(WideScratch& scratch, CounterSequence& counters, const std::uint8_t* data, std::size_t length,
                 std::uint8_t* out) {
  WideBatch& batch = scratch.batch;
  const std::size_t groups = (length + WideGroupSize - 1) / WideGroupSize;
  const std::size_t tail = length % WideGroupSize;  // bytes of a last group short of 64 blocks
  // Whole batches, then the rest in batches of 4, 2 and 1 groups.
  for (std::size_t first = 0; first < groups;) {
    const std::size_t left = groups - first;
    const std::size_t count = left >= WideBatchGroups ? WideBatchGroups : left >= 4 ? 4 : left >= 2 ? 2 : 1;
    const std::uint8_t* in[WideBatchGroups];
    std::uint8_t* to[WideBatchGroups];
    for (std::size_t g = 0; g < count; ++g) {
      const std::size_t offset = WideGroupSize * (first + g);
      if (tail != 0 && first + g + 1 == groups) {
        std::memcpy(batch.tailData, data + offset, tail);
        std::memset(batch.tailData + tail, 0, WideGroupSize - tail);
        in[g] = batch.tailData;
        to[g] = batch.tailOut;
      } else {
        in[g] = data + offset;
        to[g] = out + offset;
      }
    }
    switch (count) {
      case WideBatchGroups:
        EncryptBatch<WideBatchGroups>(scratch.table, batch, counters, in, to);
        break;
      case 4:
        EncryptBatch<4>(scratch.table, batch, counters, in, to);
        break;
      case 2:
        EncryptBatch<2>(scratch.table, batch, counters, in, to);
        break;
      default:
        EncryptBatch<1>(scratch.table, batch, counters, in, to);
        break;
    }
    first += count;
  }
  if (tail != 0) std::memcpy(out + WideGroupSize * (groups - 1), batch.tailOut, tail);
}

}  // namespace sorvane::SORVANE_WIDE_NAMESPACE
