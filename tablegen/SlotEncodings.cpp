/*
 * Picks, for one slot, pointers to the nibble codes on either side of its round. The pointers
 * reach into the encodings passed in, which must outlive the result.
 */
#include "tablegen/SlotEncodings.h"

namespace sorvane::tablegen {

const WordCode& PlainWord() {
  static const WordCode plain = [] {
    WordCode word{};
    word.fill(IdentityNibbleCode());
    return word;
  }();
  return plain;
}

SlotCodes CodesOfSlot(const TableEncodings& e, std::size_t slot) {
  SlotCodes codes{};
  const StateCode* in = nullptr;
  const StateCode* out = nullptr;
  if (slot < DecodingSlot) {
    in = &e.early[slot];
    out = &e.early[slot + 1];
  } else if (slot == DecodingSlot) {
    in = &e.early[DecodingSlot];
  } else if (slot == PlainRound19Slot) {
    out = &e.late[0];
  } else {
    in = &e.late[slot - 6];
    // Slot 6 goes from late[0] to late[1], slot 9 from late[3] to late[4].
    out = &e.late[slot - 5];
  }
  // A side left null above means plain words.
  for (std::size_t w = 0; w < 4; ++w) codes.in[w] = in ? &(*in)[w] : &PlainWord();
  for (std::size_t w = 0; w < WordsPerSlot; ++w) {
    codes.sum[w] = slot == PlainRound19Slot ? &PlainWord() : &e.sums[slot][w];
    codes.out[w] = out ? &(*out)[w] : &PlainWord();
  }
  return codes;
}

}  // namespace sorvane::tablegen
