#include "tablegen/TableAssembly.h"

#include <stdexcept>

#include "cipher/TableLayout.h"
#include "tablegen/RandomSource.h"
#include "tablegen/SlotEncodings.h"

namespace sorvane::tablegen {
namespace {

std::uint8_t Nibble(std::uint32_t word, std::size_t i) { return static_cast<std::uint8_t>((word >> (4 * i)) & 0xFu); }

constexpr std::size_t LastStep = ChainSteps - 1;

// What goes into the parts of a byte that the cipher does not read. With a
// random source: random values, so that they tell nothing of the key or the
// encodings. Without one (identity tables): the plain values of the recipe.
class UnreadFiller {
 public:
  explicit UnreadFiller(RandomSource* random) : random_(random) {}
  // A carry that the next step reads modulo 4: any high nibble congruent to it.
  std::uint8_t Carry(unsigned carry, std::uint8_t lowNibble) {
    unsigned high = carry;
    if (random_) high += 4 * random_->Below(4);
    return static_cast<std::uint8_t>(high << 4 | lowNibble);
  }
  // The carry out of step 7, which the cipher drops: any high nibble.
  std::uint8_t DroppedCarry(unsigned carry, std::uint8_t lowNibble) {
    const unsigned high = random_ ? random_->Below(16) : carry;
    return static_cast<std::uint8_t>(high << 4 | lowNibble);
  }
  // A byte no step reads.
  std::uint8_t Unread(std::uint8_t recipe) { return random_ ? random_->NextByte() : recipe; }
  void Unread(std::uint8_t* bytes, std::size_t size) {
    if (random_) random_->Fill(bytes, size);
  }

 private:
  RandomSource* random_;
};

std::uint8_t ChainResult(std::size_t step, unsigned carry, std::uint8_t lowNibble, UnreadFiller& fill) {
  return step == LastStep ? fill.DroppedCarry(carry, lowNibble) : fill.Carry(carry, lowNibble);
}

// Sum table (slot, w): step i, entry 16a+b, incoming carry c holds the encoded
// nibble i of (x ^ ka) + (y ^ kb) + c and its carry, where a and b are nibble i
// of x (under the code of state word w) and of y (state word w+1). Step 0
// starts with carry 0, so its second bytes are never read. A table that no
// round reads (slot 5) is read nowhere.
void WriteSumTable(std::uint8_t* table, const WordCode& xCode, const WordCode& yCode, const WordCode& sumCode,
                   std::uint32_t ka, std::uint32_t kb, bool read, UnreadFiller& fill) {
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    std::uint8_t* step = table + i * StepTableSize;
    for (unsigned a = 0; a < 16; ++a) {
      for (unsigned b = 0; b < 16; ++b) {
        const unsigned plainX = xCode[i].decode[a];
        const unsigned plainY = yCode[i].decode[b];
        for (unsigned c = 0; c < 2; ++c) {
          const unsigned sum = (plainX ^ Nibble(ka, i)) + (plainY ^ Nibble(kb, i)) + c;
          const std::uint8_t low = sumCode[i].encode[sum & 0xFu];
          std::uint8_t& byte = step[2 * (16 * a + b) + c];
          if (read && (i > 0 || c == 0)) {
            byte = ChainResult(i, sum >> 4, low, fill);
          } else {
            byte = fill.Unread(static_cast<std::uint8_t>((sum >> 4) << 4 | low));
          }
        }
      }
    }
  }
}

// Rotate table (slot, w): step i, entry 16h+l, where h and l are the encoded
// nibbles (i+d+1) and (i+d) of the sum, holds nibble i of the rotated word under
// the code of new state word w. A rotation has no carry: every byte hands on 0,
// so the second bytes are never selected.
void WriteRotateTable(std::uint8_t* table, std::size_t w, const WordCode& sumCode, const WordCode& outCode,
                      UnreadFiller& fill) {
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    std::uint8_t* step = table + i * StepTableSize;
    const NibbleCode& highCode = sumCode[(i + RotateWindow[w] + 1) % ChainSteps];
    const NibbleCode& lowCode = sumCode[(i + RotateWindow[w]) % ChainSteps];
    for (unsigned h = 0; h < 16; ++h) {
      for (unsigned l = 0; l < 16; ++l) {
        const unsigned window = 16u * highCode.decode[h] + lowCode.decode[l];
        const std::uint8_t first = ChainResult(i, 0, outCode[i].encode[(window >> RotateShift[w]) & 0xFu], fill);
        step[2 * (16 * h + l)] = first;
        step[2 * (16 * h + l) + 1] = fill.Unread(first);
      }
    }
  }
}

const NibbleCode& CodeAtPosition(const StateCode& state, std::size_t p) { return state[p / 8][p % 8]; }

void WriteCounterMaps(std::uint8_t* table, const StateCode& counterCode) {
  // Counter maps: plain counter nibble p into round 0's encoding and back.
  for (std::size_t p = 0; p < 32; ++p) {
    const NibbleCode& code = CodeAtPosition(counterCode, p);
    for (std::size_t n = 0; n < 16; ++n) {
      table[CounterEncodeMapsOffset + NibbleMapSize * p + n] = code.encode[n];
      table[CounterDecodeMapsOffset + NibbleMapSize * p + n] = code.decode[n];
    }
  }
}

void WriteKeystreamMaps(std::uint8_t* table, const StateCode& keystreamCode,
                        const std::array<std::uint8_t, 32>& masks) {
  // A keystream map takes nibble p out of round 23's encoding and XORs a mask
  // on it; the data nibble is XORed in, and the output map takes the mask off.
  // Entries stay below 16, so each output map is read only within its 16 bytes.
  for (std::size_t p = 0; p < 32; ++p) {
    const NibbleCode& code = CodeAtPosition(keystreamCode, p);
    for (std::size_t n = 0; n < 16; ++n) {
      table[KeystreamDecodeMapsOffset + NibbleMapSize * p + n] = static_cast<std::uint8_t>(code.decode[n] ^ masks[p]);
      table[OutputEncodeMapsOffset + NibbleMapSize * p + n] = static_cast<std::uint8_t>(n ^ masks[p]);
    }
  }
}

void WriteWordMaps(std::uint8_t* table, const TableEncodings& e) {
  for (std::size_t i = 0; i < 8; ++i) {
    // Round 4, new word 3: nibble i of the old word 0 under round 4's code is
    // decoded to plain, then hidden again under the shared map's inverse; the
    // shared map brings it out plain. Entries below 16 keep the second read
    // inside DecodeSharedMap.
    const NibbleCode& oldWord0 = e.early[DecodingSlot][0][i];
    for (std::size_t n = 0; n < 16; ++n) {
      table[DecodeWordMapsOffset + NibbleMapSize * i + n] = e.shared.encode[oldWord0.decode[n]];
    }
    // Round 19, new word 3: the plain old word 0 into round 20's word-3 code.
    const NibbleCode& newWord3 = e.late[0][3][i];
    for (std::size_t n = 0; n < 16; ++n) table[EncodeWordMapsOffset + NibbleMapSize * i + n] = newWord3.encode[n];
  }
  for (std::size_t n = 0; n < 16; ++n) table[DecodeSharedMapOffset + n] = e.shared.decode[n];
}

void WriteMiddleRoundKeys(std::uint8_t* table, const RoundKeys& roundKeys) {
  // Record q holds round q+5's six words in LEA's order, little-endian.
  for (std::size_t q = 0; q < MiddleRoundCount; ++q) {
    for (std::size_t m = 0; m < RoundKeyWords; ++m) {
      const std::uint32_t word = roundKeys[q + 5][m];
      std::uint8_t* out = table + MiddleRoundKeysOffset + RoundKeyRecordSize * q + 4 * m;
      for (std::size_t b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
  }
}

}  // namespace

void AssembleTable(const RoundKeys& roundKeys, const Block& initialCounter, const TableEncodings& encodings,
                   RandomSource* random, ByteVector& table) {
  if (table.size() < WorkingCopySize) throw std::invalid_argument("AssembleTable: table shorter than the working copy");
  if (encodings.randomUnread && random == nullptr) {
    throw std::invalid_argument("AssembleTable: random fill needs a source");
  }
  UnreadFiller fill(encodings.randomUnread ? random : nullptr);
  std::uint8_t* base = table.data();

  WriteCounterMaps(base, encodings.early[0]);
  WriteKeystreamMaps(base, encodings.late[EncodedBoundaries - 1], encodings.keystreamMasks);

  std::uint8_t* chainArea = base + ChainAreaOffset;
  for (std::size_t slot = 0; slot < SlotCount; ++slot) {
    const SlotCodes codes = CodesOfSlot(encodings, slot);
    const RoundKey& rk = roundKeys[RoundOfSlot(slot)];
    for (std::size_t w = 0; w < WordsPerSlot; ++w) {
      WriteSumTable(chainArea + SumTableInArea(slot, w), *codes.in[w], *codes.in[w + 1], *codes.sum[w], rk[2 * w],
                    rk[2 * w + 1], slot != PlainRound19Slot, fill);
      WriteRotateTable(chainArea + RotateTableInArea(slot, w), w, *codes.sum[w], *codes.out[w], fill);
    }
  }

  WriteWordMaps(base, encodings);
  WriteMiddleRoundKeys(base, roundKeys);
  for (std::size_t k = 0; k < BlockSize; ++k) base[InitialCounterOffset + k] = initialCounter[k];
  fill.Unread(base + UnusedOffset, table.size() - UnusedOffset);
}

}  // namespace sorvane::tablegen
