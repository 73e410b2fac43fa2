/*
 * Encrypts a block by passing one BlockState of four 32-bit words through 24 rounds, each
 * overwriting the state that the next reads. Table rounds make new words 0 to 2 with a sum walk
 * and then a rotate walk. Round 4 takes its word 3 through the decoding maps, and round 19 adds
 * plain words but rotates through tables, so the rounds between can use ordinary arithmetic.
 */
#include "cipher/BlockFunction.h"

#include <bit>

#include "cipher/ChainLookup.h"
#include "cipher/LittleEndian.h"
#include "cipher/TableLayout.h"
#include "cipher/WordThreeMaps.h"

namespace sorvane {
namespace {

// New words 0 to 2 of a table round; every step reads the state as it was.
void TableWords(const std::uint8_t* chainArea, unsigned slot, BlockState& state) {
  const BlockState old = state;
  for (unsigned w = 0; w < 3; ++w) {
    const std::uint32_t sum = LookupSum(chainArea, slot, w, old.s[w], old.s[w + 1]);
    state.s[w] = LookupRotate(chainArea, slot, w, sum);
  }
}

std::uint32_t KeyWord(const std::uint8_t* record, unsigned m) { return Load32(record + 4 * m); }

}  // namespace

void TableRound(const std::uint8_t* chainArea, unsigned slot, BlockState& state) {
  // Saved first because TableWords overwrites s[0] and leaves s[3] for the caller to set.
  const std::uint32_t old0 = state.s[0];
  TableWords(chainArea, slot, state);
  state.s[3] = old0;
}

void DecodingRound(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, BlockState& state) {
  const std::uint32_t old0 = state.s[0];
  TableWords(chainArea, 4, state);
  state.s[3] = DecodeWordThree(wordMapArea, old0);
}

void EncodingRound(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, const std::uint8_t* record,
                   BlockState& state) {
  // Word 3 below still needs the old word 0, which the loop's first pass replaces.
  const BlockState old = state;
  for (unsigned w = 0; w < 3; ++w) {
    const std::uint32_t sum = (old.s[w] ^ KeyWord(record, 2 * w)) + (old.s[w + 1] ^ KeyWord(record, 2 * w + 1));
    state.s[w] = LookupRotate(chainArea, 5, w, sum);
  }
  state.s[3] = EncodeWordThree(wordMapArea, old.s[0]);
}

void EncryptBlock(const std::uint8_t* chainArea, const std::uint8_t* wordMapArea, const std::uint8_t* roundKeys,
                  const std::uint8_t* in, std::uint8_t* out) {
  BlockState state{{Load32(in), Load32(in + 4), Load32(in + 8), Load32(in + 12)}};
  for (unsigned r = 0; r < 4; ++r) TableRound(chainArea, r, state);
  DecodingRound(chainArea, wordMapArea, state);
  // Uses records 0 to 13, which leaves record 14 for round 19.
  for (unsigned r = 5; r < 19; ++r) PlainRound(roundKeys + RoundKeyRecordSize * (r - 5), state);
  EncodingRound(chainArea, wordMapArea, roundKeys + RoundKeyRecordSize * 14, state);
  // Rounds 20 to 23 take slots 6 to 9, since rounds 4 and 19 use slots 4 and 5.
  for (unsigned r = 20; r < 24; ++r) TableRound(chainArea, r - 14, state);
  for (unsigned k = 0; k < 4; ++k) Store32(out + 4 * k, state.s[k]);
}

}  // namespace sorvane
