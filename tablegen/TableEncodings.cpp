#include "tablegen/TableEncodings.h"

#include <numeric>
#include <utility>

#include "tablegen/RandomSource.h"
#include "cipher/SecureWipe.h"

namespace sorvane::tablegen {
namespace {

NibbleCode MakeIdentityCode() {
  NibbleCode code{};
  std::iota(code.encode.begin(), code.encode.end(), std::uint8_t{0});
  code.decode = code.encode;
  return code;
}

// Uniform bijection by Fisher-Yates over unbiased draws.
NibbleCode RandomCode(RandomSource& random) {
  NibbleCode code = MakeIdentityCode();
  for (unsigned i = 15; i > 0; --i) std::swap(code.encode[i], code.encode[random.Below(i + 1)]);
  for (std::uint8_t n = 0; n < 16; ++n) code.decode[code.encode[n]] = n;
  return code;
}

WordCode RandomWordCode(RandomSource& random) {
  WordCode word{};
  for (NibbleCode& code : word) code = RandomCode(random);
  return word;
}

WordCode IdentityWordCode() {
  WordCode word{};
  word.fill(MakeIdentityCode());
  return word;
}

EncodingsPtr NewEncodings() { return EncodingsPtr(new TableEncodings{}); }

}  // namespace

void EncodingsDeleter::operator()(TableEncodings* encodings) const noexcept {
  SecureWipeObject(*encodings);
  delete encodings;
}

const NibbleCode& IdentityNibbleCode() {
  static const NibbleCode identity = MakeIdentityCode();
  return identity;
}

EncodingsPtr IdentityEncodings() {
  EncodingsPtr encodings = NewEncodings();
  const WordCode identity = IdentityWordCode();
  for (StateCode& state : encodings->early) state.fill(identity);
  for (StateCode& state : encodings->late) state.fill(identity);
  for (auto& slot : encodings->sums) slot.fill(identity);
  encodings->shared = IdentityNibbleCode();
  encodings->keystreamMasks.fill(0);
  encodings->randomUnread = false;
  return encodings;
}

EncodingsPtr RandomEncodings(RandomSource& random) {
  EncodingsPtr encodings = NewEncodings();
  // Counter encoding (state entering round 0): all 32 nibbles free; the counter
  // maps carry it in and out.
  for (WordCode& word : encodings->early[0]) word = RandomWordCode(random);
  // State entering round 20: word 3 comes from EncodeWordMaps and words 0-2 from
  // slot 5's rotate tables, so all four words are free.
  for (WordCode& word : encodings->late[0]) word = RandomWordCode(random);
  for (std::size_t b = 1; b < EncodedBoundaries; ++b) {
    for (std::size_t w = 0; w < 3; ++w) {
      encodings->early[b][w] = RandomWordCode(random);
      encodings->late[b][w] = RandomWordCode(random);
    }
    // A table round copies the old word 0 to the new word 3 bit for bit, with no
    // lookup: the new word 3 must stay under the old word 0's encoding.
    encodings->early[b][3] = encodings->early[b - 1][0];
    encodings->late[b][3] = encodings->late[b - 1][0];
  }
  for (std::size_t slot = 0; slot < SlotCount; ++slot) {
    for (WordCode& word : encodings->sums[slot]) {
      // Round 19 (slot 5) adds in the clear: its sums are plain.
      word = slot == 5 ? IdentityWordCode() : RandomWordCode(random);
    }
  }
  encodings->shared = RandomCode(random);
  for (std::uint8_t& mask : encodings->keystreamMasks) mask = static_cast<std::uint8_t>(random.Below(16));
  encodings->randomUnread = true;
  return encodings;
}

}  // namespace sorvane::tablegen
