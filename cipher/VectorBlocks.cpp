// The vector path. Built with AVX2; it calls nothing inline from the other
// files (whose instructions must stay baseline) but the intrinsics and its own
// functions here, and reaches the counters through CounterSequence's
// out-of-line members.
#include "cipher/VectorBlocks.h"

#include <immintrin.h>

#include "cipher/CounterSequence.h"
#include "cipher/RearrangedTable.h"
#include "cipher/TableLayout.h"

namespace sorvane {
namespace {

using V = __m256i;

constexpr std::size_t kChainTables = 2 * ChainTablesPerRegion;
constexpr std::size_t kWindow[3] = {5, 1, 0};  // rotate window offset per word

// ---------------------------------------------------------------------------
// Small vector helpers.

inline V Zero() { return _mm256_setzero_si256(); }
inline V Bytes(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
inline V Load(const std::uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const V*>(p)); }
inline V LoadUnaligned(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline void Store(std::uint8_t* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
inline V Row(const std::uint8_t* row) {  // a 16-byte row in both halves
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}
inline V Lookup(V row, V index) { return _mm256_shuffle_epi8(row, index); }
inline V LowNibbles(V v) { return _mm256_and_si256(v, Bytes(0x0F)); }
inline V HighNibbles(V v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), Bytes(0x0F)); }
inline V Join(V low, V high) { return _mm256_or_si256(low, _mm256_slli_epi16(high, 4)); }  // both below 16

inline std::uint32_t LoadLittle32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A nibble vector: byte t holds the nibble of lane (block) t.
using Nibbles = std::uint8_t[VectorLanes];

// ---------------------------------------------------------------------------
// Rearranging the table.

// Coded carry flags for each carry nibble value.
inline V CarryFlagRow() {
  alignas(16) std::uint8_t flags[16];
  for (unsigned c = 0; c < 16; ++c) flags[c] = (c & 3u) == 1 ? kCarryOne : (c & 3u) >= 2 ? kCarryStop : 0;
  return Row(flags);
}

// One chain table: coded, telescoped rows and the steps' needs. A step can
// receive a carry of 1 (or 2, 3) when a byte the previous step can pick holds
// it: first bytes always, second bytes when that step itself can receive 1.
// The distinct rows of a step that picks only first bytes, when there are at
// most 8: stored telescoped within their number rounded up to a power of two,
// the rank of each row in `rank`. Returns that number, or 0 for more than 8.
std::uint8_t CompactRows(const V (&coded)[16], std::uint8_t (*rows)[16], std::uint8_t* rank) {
  __m128i distinct[8];
  unsigned count = 0;
  for (std::size_t r = 0; r < 16; ++r) {
    const __m128i row = _mm256_castsi256_si128(coded[r]);
    unsigned m = 0;
    while (m < count && _mm_movemask_epi8(_mm_cmpeq_epi8(distinct[m], row)) != 0xFFFF) ++m;
    if (m == count) {
      if (count == 8) return 0;
      distinct[count++] = row;
    }
    rank[r] = static_cast<std::uint8_t>(m);
  }
  unsigned groups = 1;
  while (groups < count) groups *= 2;
  for (unsigned k = 0; k < groups; ++k) {
    const __m128i row = k < count ? distinct[k] : _mm_setzero_si128();
    const __m128i next = k + 1 < count ? distinct[k + 1] : _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i*>(rows[k]), _mm_xor_si128(row, next));
  }
  return static_cast<std::uint8_t>(groups);
}

void RearrangeChain(const std::uint8_t* chain, bool compactSteps, std::uint8_t (*rows)[2][16][16],
                    std::uint8_t* needsSecond, std::uint8_t* needsStop, std::uint8_t* rowGroups,
                    std::uint8_t (*rowRank)[16]) {
  const V flagRow = CarryFlagRow();
  // Within each 16-byte half: the first bytes of its 8 entries, then the second bytes.
  const V split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14, 1,
                                   3, 5, 7, 9, 11, 13, 15);
  bool carryOne = false;
  bool carryStop = false;
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    const std::uint8_t* step = chain + StepTableSize * i;
    V coded[16];
    V any = Zero();
    V differ = Zero();
    for (std::size_t r = 0; r < 16; ++r) {
      // Entries 16r to 16r + 15: first bytes in the low half, second bytes in the high half.
      V raw = _mm256_shuffle_epi8(LoadUnaligned(step + 32 * r), split);
      raw = _mm256_permute4x64_epi64(raw, 0xD8);
      // The last step's carry is dropped: its rows keep their output nibbles only.
      coded[r] = i + 1 < ChainSteps ? _mm256_or_si256(LowNibbles(raw), Lookup(flagRow, HighNibbles(raw)))
                                    : LowNibbles(raw);
      any = _mm256_or_si256(any, coded[r]);
      if (carryOne) {  // else the step never picks a second byte
        differ = _mm256_or_si256(differ, _mm256_xor_si256(coded[r], _mm256_permute2x128_si256(coded[r], coded[r], 1)));
      }
    }
    const unsigned one = static_cast<unsigned>(_mm256_movemask_epi8(any));
    const unsigned stop = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_add_epi8(any, any)));
    const bool differs = !_mm_testz_si128(_mm256_castsi256_si128(differ), _mm256_castsi256_si128(differ));
    needsSecond[i] = carryOne && differs;
    needsStop[i] = carryStop;
    rowGroups[i] = compactSteps && !needsSecond[i] ? CompactRows(coded, rows[i][0], rowRank[i]) : 0;
    // The second candidate's rows only where a walk reads them.
    for (std::size_t r = 0; r < 16 && rowGroups[i] == 0; ++r) {
      const V row = (r % 8 == 7) ? coded[r] : _mm256_xor_si256(coded[r], coded[r + 1]);
      _mm_store_si128(reinterpret_cast<__m128i*>(rows[i][0][r]), _mm256_castsi256_si128(row));
      if (needsSecond[i]) _mm_store_si128(reinterpret_cast<__m128i*>(rows[i][1][r]), _mm256_extracti128_si256(row, 1));
    }
    // Low 16 mask bits: first bytes; high 16: second bytes, pickable only after a carry of 1.
    const bool nextOne = (one & 0xFFFFu) != 0 || (carryOne && (one >> 16) != 0);
    const bool nextStop = (stop & 0xFFFFu) != 0 || (carryOne && (stop >> 16) != 0);
    carryOne = nextOne;
    carryStop = nextStop;
  }
}

// True for the chain tables some walk reads: all but slot 5's sum tables.
constexpr bool ChainTableIsRead(std::size_t t) { return t < 15 || t >= 18; }

void RearrangeMaps(const std::uint8_t* workingCopy, RearrangedTable& table) {
  const std::uint8_t* decodeMaps = workingCopy + DecodeWordMapsOffset;
  const std::uint8_t* shared = workingCopy + DecodeSharedMapOffset;
  const std::uint8_t* encodeMaps = workingCopy + EncodeWordMapsOffset;
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t n = 0; n < 16; ++n) {
      // A whole DecodeWordMaps entry reaches at most 255 bytes past the shared map.
      table.decodeWordThree[i][n] = shared[decodeMaps[16 * i + n]] & 0x0F;
      table.encodeWordThree[i][n] = encodeMaps[16 * i + n] & 0x0F;
    }
  }
  for (std::size_t p = 0; p < 32; ++p) {
    const std::uint8_t* keystreamMap = workingCopy + KeystreamDecodeMapsOffset + 16 * p;
    const std::uint8_t* outputMap = workingCopy + OutputEncodeMapsOffset + 16 * p;
    bool reached[16] = {};
    for (std::size_t s = 0; s < 16; ++s) {
      table.keystreamMaps[p][s] = keystreamMap[s];
      reached[keystreamMap[s] >> 4] = true;  // a data nibble changes only the low nibble of the index
    }
    std::uint8_t count = 0;
    for (std::uint8_t h = 0; h < 16; ++h) {
      if (!reached[h]) continue;
      // At most 255 bytes past map p's start, inside the working copy.
      for (std::size_t n = 0; n < 16; ++n) table.outputRows[p][count][n] = outputMap[16 * h + n] & 0x0F;
      table.outputRowNumber[p][count] = h;
      ++count;
    }
    table.outputRowCount[p] = count;
  }
  for (std::size_t q = 0; q < MiddleRoundCount; ++q) {
    for (std::size_t m = 0; m < RoundKeyWords; ++m) {
      table.roundKeys[q][m] = LoadLittle32(workingCopy + MiddleRoundKeysOffset + RoundKeyRecordSize * q + 4 * m);
    }
  }
}

// ---------------------------------------------------------------------------
// Chain walks over 64 lanes.

// One step: row (entry index >> 4) of the step's table, looked up at the low
// nibble in all lanes. With the rows telescoped, row 8h + k of a half is the
// XOR of its stored rows k to 7: the lane's index with its top bit cleared,
// plus 16 * (7 - k), saturated, keeps its top bit clear (the shuffle then
// yields the row's byte, else 0) exactly when row k is one of them. Both
// halves are summed so, and the index's top bit picks one.
template <bool Second, bool Stop>
[[gnu::always_inline]] inline void Step(const std::uint8_t (*rows)[16][16], const std::uint8_t* high, const std::uint8_t* low,
                 std::uint8_t* carry, std::uint8_t* out) {
  V j[2], a[2], lowSum[2], highSum[2], lowSumB[2], highSumB[2];
  for (std::size_t h = 0; h < 2; ++h) {
    j[h] = Join(Load(low + 32 * h), Load(high + 32 * h));
    a[h] = _mm256_and_si256(j[h], Bytes(0x7F));
    lowSum[h] = highSum[h] = lowSumB[h] = highSumB[h] = Zero();
  }
#pragma GCC unroll 8
  for (int k = 7; k >= 0; --k) {
    const V r0 = Row(rows[0][k]), r1 = Row(rows[0][8 + k]);
    for (std::size_t h = 0; h < 2; ++h) {
      if (k != 7) a[h] = _mm256_adds_epu8(a[h], Bytes(16));
      lowSum[h] = _mm256_xor_si256(lowSum[h], Lookup(r0, a[h]));
      highSum[h] = _mm256_xor_si256(highSum[h], Lookup(r1, a[h]));
    }
    if constexpr (Second) {
      const V r2 = Row(rows[1][k]), r3 = Row(rows[1][8 + k]);
      for (std::size_t h = 0; h < 2; ++h) {
        lowSumB[h] = _mm256_xor_si256(lowSumB[h], Lookup(r2, a[h]));
        highSumB[h] = _mm256_xor_si256(highSumB[h], Lookup(r3, a[h]));
      }
    }
  }
  for (std::size_t h = 0; h < 2; ++h) {
    V r = _mm256_blendv_epi8(lowSum[h], highSum[h], j[h]);
    const V c = Load(carry + 32 * h);
    if constexpr (Second) r = _mm256_blendv_epi8(r, _mm256_blendv_epi8(lowSumB[h], highSumB[h], j[h]), c);
    if constexpr (Stop) r = _mm256_blendv_epi8(r, Zero(), _mm256_add_epi8(c, c));
    Store(carry + 32 * h, r);
    Store(out + 32 * h, LowNibbles(r));
  }
}

// A step kept as its Groups distinct rows: the row number through rowRank
// gives the distinct row, selected as in Step from telescoped rows, in one
// range of Groups rows.
template <int Groups, bool Stop>
[[gnu::always_inline]] inline void CompactStep(const std::uint8_t (*rows)[16], const std::uint8_t* rank,
                                               const std::uint8_t* high, const std::uint8_t* low, std::uint8_t* carry,
                                               std::uint8_t* out) {
  const V rankRow = Row(rank);
  for (std::size_t h = 0; h < VectorLanes; h += 32) {
    // Index 16 * rank + low nibble, below 128; plus 16 * (8 - Groups) for row Groups - 1.
    V a = Join(Load(low + h), Lookup(rankRow, Load(high + h)));
    if constexpr (Groups < 8) a = _mm256_add_epi8(a, Bytes(16 * (8 - Groups)));
    V sum = Lookup(Row(rows[Groups - 1]), a);
#pragma GCC unroll 8
    for (int k = Groups - 2; k >= 0; --k) {
      a = _mm256_adds_epu8(a, Bytes(16));
      sum = _mm256_xor_si256(sum, Lookup(Row(rows[k]), a));
    }
    V r = sum;
    if constexpr (Stop) {
      const V c = Load(carry + h);
      r = _mm256_blendv_epi8(r, Zero(), _mm256_add_epi8(c, c));  // kCarryStop moved to the top
    }
    Store(carry + h, r);
    Store(out + h, LowNibbles(r));
  }
}

template <bool Stop>
inline void CompactStepOf(unsigned groups, const std::uint8_t (*rows)[16], const std::uint8_t* rank,
                          const std::uint8_t* high, const std::uint8_t* low, std::uint8_t* carry, std::uint8_t* out) {
  switch (groups) {
    case 1:
      CompactStep<1, Stop>(rows, rank, high, low, carry, out);
      break;
    case 2:
      CompactStep<2, Stop>(rows, rank, high, low, carry, out);
      break;
    case 4:
      CompactStep<4, Stop>(rows, rank, high, low, carry, out);
      break;
    default:
      CompactStep<8, Stop>(rows, rank, high, low, carry, out);
      break;
  }
}

// Walks chain table t; step i's entry indices are 16 * high[i] + low[i], and
// out[i] receives nibble i. `carry` (in the scratch, wiped with it) carries
// the coded results from step to step.
void Walk(const RearrangedTable& table, std::size_t t, const std::uint8_t* const (&high)[8],
          const std::uint8_t* const (&low)[8], Nibbles* out, std::uint8_t* carry) {
  for (std::size_t h = 0; h < VectorLanes; h += 32) Store(carry + h, Zero());
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    const auto rows = table.chainRows[t][i];
    if (const unsigned groups = table.rowGroups[t][i]; groups != 0) {
      if (table.needsStop[t][i]) {
        CompactStepOf<true>(groups, rows[0], table.rowRank[t][i], high[i], low[i], carry, out[i]);
      } else {
        CompactStepOf<false>(groups, rows[0], table.rowRank[t][i], high[i], low[i], carry, out[i]);
      }
      continue;
    }
    const unsigned kind = (table.needsSecond[t][i] ? 1u : 0u) | (table.needsStop[t][i] ? 2u : 0u);
    switch (kind) {
      case 0:
        Step<false, false>(rows, high[i], low[i], carry, out[i]);
        break;
      case 1:
        Step<true, false>(rows, high[i], low[i], carry, out[i]);
        break;
      case 2:
        Step<false, true>(rows, high[i], low[i], carry, out[i]);
        break;
      default:
        Step<true, true>(rows, high[i], low[i], carry, out[i]);
        break;
    }
  }
}

using Word = Nibbles[8];

// Index i is 16 * nibble i of x + nibble i of y.
void LookupSum(const RearrangedTable& table, std::size_t slot, std::size_t w, const Word& x, const Word& y,
               Word& sum, std::uint8_t* carry) {
  const std::uint8_t* const high[8] = {x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]};
  const std::uint8_t* const low[8] = {y[0], y[1], y[2], y[3], y[4], y[5], y[6], y[7]};
  Walk(table, 3 * slot + w, high, low, sum, carry);
}

// Index i pairs nibbles (i + d + 1, i + d) mod 8 of v.
void LookupRotate(const RearrangedTable& table, std::size_t slot, std::size_t w, const Word& v, Word& out,
                  std::uint8_t* carry) {
  const std::size_t d = kWindow[w];
  const std::uint8_t* high[8];
  const std::uint8_t* low[8];
  for (std::size_t i = 0; i < 8; ++i) {
    high[i] = v[(i + d + 1) % 8];
    low[i] = v[(i + d) % 8];
  }
  Walk(table, ChainTablesPerRegion + 3 * slot + w, high, low, out, carry);
}

void CopyWord(const Word& from, Word& to) {
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t h = 0; h < VectorLanes; h += 32) Store(to[i] + h, Load(from[i] + h));
  }
}

// New words 0 to 2 of a table round from the old state, into `next`.
void TableWords(const RearrangedTable& table, std::size_t slot, VectorGroupState& g) {
  for (std::size_t w = 0; w < 3; ++w) {
    LookupSum(table, slot, w, g.state[w], g.state[w + 1], g.sum, g.carry);
    LookupRotate(table, slot, w, g.sum, g.next[w], g.carry);
  }
}

void TableRound(const RearrangedTable& table, std::size_t slot, VectorGroupState& g) {
  TableWords(table, slot, g);
  CopyWord(g.state[0], g.state[3]);
  for (std::size_t w = 0; w < 3; ++w) CopyWord(g.next[w], g.state[w]);
}

// New word 3 nibble by nibble through 16-entry maps of the old word 0.
void MapWord(const std::uint8_t (*maps)[16], const Word& from, Word& to) {
  for (std::size_t i = 0; i < 8; ++i) {
    const V map = Row(maps[i]);
    for (std::size_t h = 0; h < VectorLanes; h += 32) Store(to[i] + h, Lookup(map, Load(from[i] + h)));
  }
}

void DecodingRound(const RearrangedTable& table, VectorGroupState& g) {
  TableWords(table, 4, g);
  MapWord(table.decodeWordThree, g.state[0], g.state[3]);
  for (std::size_t w = 0; w < 3; ++w) CopyWord(g.next[w], g.state[w]);
}

// ---------------------------------------------------------------------------
// Middle rounds in 32-bit lanes. A word's eight nibble vectors become 64
// 32-bit lanes in eight vectors; the lane order is the same for every word, and
// FromLanes undoes ToLanes exactly.

void ToLanes(const Word& word, std::uint32_t* lanes) {
  for (std::size_t h = 0; h < 2; ++h) {
    const std::size_t at = 32 * h;
    const V p0 = Join(Load(word[0] + at), Load(word[1] + at)), p1 = Join(Load(word[2] + at), Load(word[3] + at));
    const V p2 = Join(Load(word[4] + at), Load(word[5] + at)), p3 = Join(Load(word[6] + at), Load(word[7] + at));
    const V a = _mm256_unpacklo_epi8(p0, p1), b = _mm256_unpackhi_epi8(p0, p1);
    const V c = _mm256_unpacklo_epi8(p2, p3), d = _mm256_unpackhi_epi8(p2, p3);
    V* out = reinterpret_cast<V*>(lanes + 32 * h);
    _mm256_store_si256(out + 0, _mm256_unpacklo_epi16(a, c));
    _mm256_store_si256(out + 1, _mm256_unpackhi_epi16(a, c));
    _mm256_store_si256(out + 2, _mm256_unpacklo_epi16(b, d));
    _mm256_store_si256(out + 3, _mm256_unpackhi_epi16(b, d));
  }
}

void FromLanes(const std::uint32_t* lanes, Word& word) {
  const V gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2,
                                    6, 10, 14, 3, 7, 11, 15);
  for (std::size_t h = 0; h < 2; ++h) {
    const V* in = reinterpret_cast<const V*>(lanes + 32 * h);
    const V w0 = _mm256_shuffle_epi8(_mm256_load_si256(in + 0), gather);
    const V w1 = _mm256_shuffle_epi8(_mm256_load_si256(in + 1), gather);
    const V w2 = _mm256_shuffle_epi8(_mm256_load_si256(in + 2), gather);
    const V w3 = _mm256_shuffle_epi8(_mm256_load_si256(in + 3), gather);
    const V x0 = _mm256_unpacklo_epi32(w0, w1), x1 = _mm256_unpackhi_epi32(w0, w1);
    const V x2 = _mm256_unpacklo_epi32(w2, w3), x3 = _mm256_unpackhi_epi32(w2, w3);
    const V p[4] = {_mm256_unpacklo_epi64(x0, x2), _mm256_unpackhi_epi64(x0, x2), _mm256_unpacklo_epi64(x1, x3),
                    _mm256_unpackhi_epi64(x1, x3)};
    const std::size_t at = 32 * h;
    for (std::size_t k = 0; k < 4; ++k) {
      Store(word[2 * k] + at, LowNibbles(p[k]));
      Store(word[2 * k + 1] + at, HighNibbles(p[k]));
    }
  }
}

template <int Left>
inline V RotateLeft(V v) {
  return _mm256_or_si256(_mm256_slli_epi32(v, Left), _mm256_srli_epi32(v, 32 - Left));
}

inline V Key(const std::uint32_t* record, std::size_t m) { return _mm256_set1_epi32(static_cast<int>(record[m])); }

inline V KeyedSum(V a, V b, const std::uint32_t* record, std::size_t w) {
  return _mm256_add_epi32(_mm256_xor_si256(a, Key(record, 2 * w)), _mm256_xor_si256(b, Key(record, 2 * w + 1)));
}

// Rounds 5 to 18, then round 19's plain sums: afterwards g.words holds the
// three sums in words 0 to 2 and round 19's old word 0 in word 3.
void MiddleRounds(const RearrangedTable& table, VectorGroupState& g) {
  for (std::size_t l = 0; l < VectorLanes; l += 8) {
    V* s[4];
    for (std::size_t w = 0; w < 4; ++w) s[w] = reinterpret_cast<V*>(g.words[w] + l);
    V s0 = _mm256_load_si256(s[0]), s1 = _mm256_load_si256(s[1]);
    V s2 = _mm256_load_si256(s[2]), s3 = _mm256_load_si256(s[3]);
    for (std::size_t q = 0; q < 14; ++q) {
      const std::uint32_t* record = table.roundKeys[q];
      const V n0 = RotateLeft<9>(KeyedSum(s0, s1, record, 0));
      const V n1 = RotateLeft<27>(KeyedSum(s1, s2, record, 1));
      const V n2 = RotateLeft<29>(KeyedSum(s2, s3, record, 2));
      s3 = s0;
      s0 = n0;
      s1 = n1;
      s2 = n2;
    }
    const std::uint32_t* record = table.roundKeys[14];
    _mm256_store_si256(s[0], KeyedSum(s0, s1, record, 0));
    _mm256_store_si256(s[1], KeyedSum(s1, s2, record, 1));
    _mm256_store_si256(s[2], KeyedSum(s2, s3, record, 2));
    _mm256_store_si256(s[3], s0);
  }
}

// Round 19: the sums rotated and encoded by slot 5's rotate tables, the new
// word 3 through EncodeWordMaps.
void EncodingRound(const RearrangedTable& table, VectorGroupState& g) {
  FromLanes(g.words[3], g.state[3]);  // old word 0, for the new word 3
  for (std::size_t w = 0; w < 3; ++w) {
    FromLanes(g.words[w], g.sum);
    LookupRotate(table, 5, w, g.sum, g.state[w], g.carry);
  }
  MapWord(table.encodeWordThree, g.state[3], g.next[0]);
  CopyWord(g.next[0], g.state[3]);
}

// ---------------------------------------------------------------------------
// Counters in, ciphertext out.

// Transposes the 16 x 16 bytes in each half of the sixteen vectors: byte c of
// r[i] becomes byte i of r[c]. Each pass moves bit string (row, column) one
// place to the left, so four passes swap row and column.
inline void Transpose(V (&r)[16]) {
  for (int pass = 0; pass < 4; ++pass) {
    V t[16];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
      t[2 * i] = _mm256_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm256_unpackhi_epi8(r[i], r[i + 8]);
    }
#pragma GCC unroll 16
    for (std::size_t i = 0; i < 16; ++i) r[i] = t[i];
  }
}

// Blocks 32h + k and 32h + 16 + k of a group, 16 bytes each, into vector k:
// after Transpose, vector m holds byte m of lanes 32h to 32h + 31.
inline void LoadBlocks(const std::uint8_t* blocks, std::size_t h, V (&r)[16]) {
  for (std::size_t k = 0; k < 16; ++k) {
    r[k] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(blocks + BlockSize * (32 * h + 16 + k)),
                               reinterpret_cast<const __m128i*>(blocks + BlockSize * (32 * h + k)));
  }
  Transpose(r);
}

inline void StoreBlocks(V (&r)[16], std::size_t h, std::uint8_t* blocks) {
  Transpose(r);
  for (std::size_t k = 0; k < 16; ++k) {
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(blocks + BlockSize * (32 * h + 16 + k)),
                         reinterpret_cast<__m128i*>(blocks + BlockSize * (32 * h + k)), r[k]);
  }
}

// The counter blocks, lane by lane, into the state's nibble vectors: nibble
// positions 2m (low) and 2m + 1 (high) of byte m.
void LoadCounters(VectorGroupState& g) {
  for (std::size_t h = 0; h < 2; ++h) {
    V r[16];
    LoadBlocks(g.counters[0], h, r);
    for (std::size_t m = 0; m < BlockSize; ++m) {
      const std::size_t p = 2 * m;
      Store(g.state[p / 8][p % 8] + 32 * h, LowNibbles(r[m]));
      Store(g.state[p / 8][p % 8 + 1] + 32 * h, HighNibbles(r[m]));
    }
  }
}

// One output nibble per lane at position p: OutputEncodeMaps at index
// (whole keystream entry XOR data nibble) from map p's start.
inline V OutputNibble(const RearrangedTable& table, std::size_t p, V keystream, V data) {
  const V index = _mm256_xor_si256(Lookup(Row(table.keystreamMaps[p]), keystream), data);
  const V low = LowNibbles(index);
  const std::size_t count = table.outputRowCount[p];
  if (count == 1) return Lookup(Row(table.outputRows[p][0]), low);  // every index has that row
  const V high = HighNibbles(index);
  V out = Zero();
  for (std::size_t r = 0; r < count; ++r) {
    const V match = _mm256_cmpeq_epi8(high, Bytes(table.outputRowNumber[p][r]));
    out = _mm256_or_si256(out, _mm256_and_si256(match, Lookup(Row(table.outputRows[p][r]), low)));
  }
  return out;
}

void ApplyKeystream(const RearrangedTable& table, const VectorGroupState& g, const std::uint8_t* data,
                    std::uint8_t* out) {
  for (std::size_t h = 0; h < 2; ++h) {
    V r[16];
    LoadBlocks(data, h, r);
    for (std::size_t m = 0; m < BlockSize; ++m) {
      const std::size_t p = 2 * m;
      const V low = OutputNibble(table, p, Load(g.state[p / 8][p % 8] + 32 * h), LowNibbles(r[m]));
      const V high = OutputNibble(table, p + 1, Load(g.state[p / 8][p % 8 + 1] + 32 * h), HighNibbles(r[m]));
      r[m] = Join(low, high);
    }
    StoreBlocks(r, h, out);
  }
}

void EncryptGroup(const RearrangedTable& table, VectorGroupState& g, CounterSequence& counters,
                  const std::uint8_t* data, std::uint8_t* out) {
  counters.NextBlocks(g.counters[0], VectorLanes, table.counterStep);
  LoadCounters(g);
  for (std::size_t slot = 0; slot < 4; ++slot) TableRound(table, slot, g);
  DecodingRound(table, g);
  for (std::size_t w = 0; w < 4; ++w) ToLanes(g.state[w], g.words[w]);
  MiddleRounds(table, g);
  EncodingRound(table, g);
  for (std::size_t slot = 6; slot < 10; ++slot) TableRound(table, slot, g);
  ApplyKeystream(table, g, data, out);
}

}  // namespace

void RearrangeTable(const std::uint8_t* workingCopy, std::uint8_t* scratch, bool compactSteps) {
  RearrangedTable& table = AlignedVectorScratch(scratch)->table;
  for (std::size_t t = 0; t < kChainTables; ++t) {
    if (!ChainTableIsRead(t)) continue;
    RearrangeChain(workingCopy + ChainAreaOffset + ChainTableSize * t, compactSteps, table.chainRows[t],
                   table.needsSecond[t], table.needsStop[t], table.rowGroups[t], table.rowRank[t]);
  }
  RearrangeMaps(workingCopy, table);
  LastByteSteps(workingCopy, table.counterStep);
}

std::size_t EncryptGroupsVector(std::uint8_t* scratch, CounterSequence& counters, const std::uint8_t* data,
                                std::size_t length, std::uint8_t* out) {
  VectorScratch& work = *AlignedVectorScratch(scratch);
  std::size_t offset = 0;
  for (; length - offset >= VectorGroupSize; offset += VectorGroupSize) {
    EncryptGroup(work.table, work.group, counters, data + offset, out + offset);
  }
  return offset;
}

}  // namespace sorvane
