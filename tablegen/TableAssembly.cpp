#include "tablegen/TableAssembly.h"

#include <stdexcept>

#include "cipher/TableLayout.h"
#include "tablegen/RandomSource.h"

namespace sorvane::tablegen {
namespace {

constexpr std::size_t PlainRound19Slot = 5;
constexpr std::size_t DecodingSlot = 4;

// LEA round computed by each slot.
constexpr std::size_t RoundOfSlot(std::size_t slot) {
  if (slot <= DecodingSlot) return slot;
  if (slot == PlainRound19Slot) return 19;
  return slot + 14;
}

// Nibble pair window and shift of each word's rotate table: output nibble i of
// the rotated word is bits `shift`..`shift`+3 of the byte formed by nibbles
// (i+d+1, i+d) of the sum. ROL 9, ROR 5 and ROR 3.
constexpr std::size_t RotateWindow[WordsPerSlot] = {5, 1, 0};
constexpr unsigned RotateShift[WordsPerSlot] = {3, 1, 3};

const WordCode& PlainWord() {
  static const WordCode plain = [] {
    WordCode word{};
    word.fill(IdentityNibbleCode());
    return word;
  }();
  return plain;
}

std::uint8_t Nibble(std::uint32_t word, std::size_t i) { return static_cast<std::uint8_t>((word >> (4 * i)) & 0xFu); }

class CarryWriter {
 public:
  CarryWriter(bool randomCarries, RandomSource* random) : randomCarries_(randomCarries), random_(random) {
    if (randomCarries_ && random_ == nullptr)
      throw std::invalid_argument("AssembleTable: random carries need a source");
  }
  // A chain step reads only the carry modulo 4, so any high nibble congruent to
  // the carry modulo 4 hands on the same carry.
  std::uint8_t Byte(unsigned carry, std::uint8_t lowNibble) {
    unsigned high = carry;
    if (randomCarries_) high += 4 * random_->Below(4);
    return static_cast<std::uint8_t>(high << 4 | lowNibble);
  }

 private:
  bool randomCarries_;
  RandomSource* random_;
};

struct SlotCodes {
  const WordCode* in[4];   // state words entering the slot's round
  const WordCode* out[3];  // new words 0-2 leaving it
};

SlotCodes CodesOfSlot(const TableEncodings& e, std::size_t slot) {
  SlotCodes codes{};
  const StateCode* in = nullptr;
  const StateCode* out = nullptr;
  if (slot < DecodingSlot) {
    in = &e.early[slot];
    out = &e.early[slot + 1];
  } else if (slot == DecodingSlot) {
    in = &e.early[DecodingSlot];  // round 4 leaves the encoded domain: output plain
  } else if (slot == PlainRound19Slot) {
    out = &e.late[0];  // round 19 adds in the clear: input plain
  } else {
    in = &e.late[slot - 6];
    out = &e.late[slot - 5];
  }
  for (std::size_t w = 0; w < 4; ++w) codes.in[w] = in ? &(*in)[w] : &PlainWord();
  for (std::size_t w = 0; w < 3; ++w) codes.out[w] = out ? &(*out)[w] : &PlainWord();
  return codes;
}

// Sum table (slot, w): step i, entry 16a+b, incoming carry c holds the encoded
// nibble i of (x ^ ka) + (y ^ kb) + c and its carry, where a and b are nibble i
// of x (under the code of state word w) and of y (state word w+1). Both carries
// are written for every step, step 0 included; its second bytes are never read.
void WriteSumTable(std::uint8_t* table, const WordCode& xCode, const WordCode& yCode, const WordCode& sumCode,
                   std::uint32_t ka, std::uint32_t kb, CarryWriter& carries) {
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    std::uint8_t* step = table + i * StepTableSize;
    for (unsigned a = 0; a < 16; ++a) {
      for (unsigned b = 0; b < 16; ++b) {
        const unsigned plainX = xCode[i].decode[a];
        const unsigned plainY = yCode[i].decode[b];
        for (unsigned c = 0; c < 2; ++c) {
          const unsigned sum = (plainX ^ Nibble(ka, i)) + (plainY ^ Nibble(kb, i)) + c;
          step[2 * (16 * a + b) + c] = carries.Byte(sum >> 4, sumCode[i].encode[sum & 0xFu]);
        }
      }
    }
  }
}

// Rotate table (slot, w): step i, entry 16h+l, where h and l are the encoded
// nibbles (i+d+1) and (i+d) of the sum, holds nibble i of the rotated word under
// the code of new state word w. A rotation has no carry: every byte hands on 0,
// so the second bytes are never read; they repeat the first.
void WriteRotateTable(std::uint8_t* table, std::size_t w, const WordCode& sumCode, const WordCode& outCode,
                      CarryWriter& carries) {
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    std::uint8_t* step = table + i * StepTableSize;
    const NibbleCode& highCode = sumCode[(i + RotateWindow[w] + 1) % ChainSteps];
    const NibbleCode& lowCode = sumCode[(i + RotateWindow[w]) % ChainSteps];
    for (unsigned h = 0; h < 16; ++h) {
      for (unsigned l = 0; l < 16; ++l) {
        const unsigned window = 16u * highCode.decode[h] + lowCode.decode[l];
        const std::uint8_t byte = carries.Byte(0, outCode[i].encode[(window >> RotateShift[w]) & 0xFu]);
        step[2 * (16 * h + l)] = byte;
        step[2 * (16 * h + l) + 1] = byte;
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
                   RandomSource* carryRandom, ByteVector& table) {
  if (table.size() < WorkingCopySize) throw std::invalid_argument("AssembleTable: table shorter than the working copy");
  CarryWriter carries(encodings.randomCarries, carryRandom);
  std::uint8_t* base = table.data();

  WriteCounterMaps(base, encodings.early[0]);
  WriteKeystreamMaps(base, encodings.late[EncodedBoundaries - 1], encodings.keystreamMasks);

  std::uint8_t* chainArea = base + ChainAreaOffset;
  for (std::size_t slot = 0; slot < SlotCount; ++slot) {
    const SlotCodes codes = CodesOfSlot(encodings, slot);
    const RoundKey& rk = roundKeys[RoundOfSlot(slot)];
    for (std::size_t w = 0; w < WordsPerSlot; ++w) {
      // Round 19 adds in the clear: slot 5's rotate tables take a plain sum, and
      // its sum tables, never read, hold that round's plain sums all the same.
      const WordCode& sumCode = slot == PlainRound19Slot ? PlainWord() : encodings.sums[slot][w];
      WriteSumTable(chainArea + SumTableInArea(slot, w), *codes.in[w], *codes.in[w + 1], sumCode, rk[2 * w],
                    rk[2 * w + 1], carries);
      WriteRotateTable(chainArea + RotateTableInArea(slot, w), w, sumCode, *codes.out[w], carries);
    }
  }

  WriteWordMaps(base, encodings);
  WriteMiddleRoundKeys(base, roundKeys);
  for (std::size_t k = 0; k < BlockSize; ++k) base[InitialCounterOffset + k] = initialCounter[k];
}

}  // namespace sorvane::tablegen
