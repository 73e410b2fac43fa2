#include "tablegen/TableEntriesCheck.h"

#include "cipher/LittleEndian.h"
#include "cipher/TableLayout.h"
#include "tablegen/SlotEncodings.h"

namespace sorvane::tablegen {
namespace {

constexpr std::size_t LastStep = ChainSteps - 1;

// The first wrong entry met; later ones are not looked at.
class Findings {
 public:
  explicit Findings(const ByteVector& table) : table_(table.data()) {}
  // An entry that must hold `nibble` in its low half.
  void ExpectNibble(const char* region, std::size_t offset, unsigned nibble) {
    if ((table_[offset] & 0xFu) != nibble) Fail(region, offset);
  }
  // A whole byte that must be `value`.
  void ExpectByte(const char* region, std::size_t offset, unsigned value) {
    if (table_[offset] != value) Fail(region, offset);
  }
  // A chain-table result: its nibble, and the carry it hands on modulo 4,
  // except after step 7 where the carry is dropped.
  void ExpectResult(const char* region, std::size_t offset, std::size_t step, unsigned nibble, unsigned carry) {
    const unsigned byte = table_[offset];
    if ((byte & 0xFu) != nibble || (step != LastStep && (byte >> 4) % 4 != carry)) Fail(region, offset);
  }
  bool Found() const { return fault_.has_value(); }
  std::optional<std::string> Fault() const { return fault_; }

 private:
  void Fail(const char* region, std::size_t offset) {
    if (!fault_) fault_ = std::string(region) + " entry at byte " + std::to_string(offset);
  }
  const std::uint8_t* table_;
  std::optional<std::string> fault_;
};

const NibbleCode& CodeAtPosition(const StateCode& state, std::size_t p) { return state[p / 8][p % 8]; }

// Step i of sum table (slot, w): for every index 16a+b and every carry that
// can arrive (only 0 at step 0), the encoded nibble i of
// (x ^ ka) + (y ^ kb) + carry and its carry out.
void CheckSumTable(Findings& f, std::size_t offset, const WordCode& xCode, const WordCode& yCode,
                   const WordCode& sumCode, std::uint32_t ka, std::uint32_t kb) {
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    const unsigned keyX = Nibble(ka, static_cast<unsigned>(i));
    const unsigned keyY = Nibble(kb, static_cast<unsigned>(i));
    for (unsigned j = 0; j < 256; ++j) {
      for (unsigned carry = 0; carry < (i == 0 ? 1u : 2u); ++carry) {
        const unsigned sum = (xCode[i].decode[j >> 4] ^ keyX) + (yCode[i].decode[j & 0xFu] ^ keyY) + carry;
        f.ExpectResult("sum table", offset + StepTableSize * i + 2 * j + carry, i, sumCode[i].encode[sum & 0xFu],
                       sum >> 4);
      }
    }
  }
}

// Step i of rotate table (slot, w): for every index 16h+l, the rotated word's
// nibble i under the output code, and carry 0, so that no second byte is ever
// selected.
void CheckRotateTable(Findings& f, std::size_t offset, std::size_t w, const WordCode& sumCode,
                      const WordCode& outCode) {
  for (std::size_t i = 0; i < ChainSteps; ++i) {
    const NibbleCode& high = sumCode[(i + RotateWindow[w] + 1) % ChainSteps];
    const NibbleCode& low = sumCode[(i + RotateWindow[w]) % ChainSteps];
    for (unsigned j = 0; j < 256; ++j) {
      const unsigned window = 16u * high.decode[j >> 4] + low.decode[j & 0xFu];
      f.ExpectResult("rotate table", offset + StepTableSize * i + 2 * j, i,
                     outCode[i].encode[(window >> RotateShift[w]) & 0xFu], 0);
    }
  }
}

void CheckChainTables(Findings& f, const RoundKeys& roundKeys, const TableEncodings& e) {
  for (std::size_t slot = 0; slot < SlotCount && !f.Found(); ++slot) {
    const SlotCodes codes = CodesOfSlot(e, slot);
    const RoundKey& rk = roundKeys[RoundOfSlot(slot)];
    for (std::size_t w = 0; w < WordsPerSlot; ++w) {
      if (slot != PlainRound19Slot) {
        CheckSumTable(f, ChainAreaOffset + SumTableInArea(slot, w), *codes.in[w], *codes.in[w + 1], *codes.sum[w],
                      rk[2 * w], rk[2 * w + 1]);
      }
      CheckRotateTable(f, ChainAreaOffset + RotateTableInArea(slot, w), w, *codes.sum[w], *codes.out[w]);
    }
  }
}

void CheckBlockMaps(Findings& f, const TableEncodings& e) {
  const StateCode& counter = e.early[0];
  const StateCode& keystream = e.late[EncodedBoundaries - 1];
  for (std::size_t p = 0; p < 32; ++p) {
    const unsigned mask = e.keystreamMasks[p];
    for (unsigned n = 0; n < 16; ++n) {
      const std::size_t entry = NibbleMapSize * p + n;
      f.ExpectNibble("counter encode map", CounterEncodeMapsOffset + entry, CodeAtPosition(counter, p).encode[n]);
      f.ExpectNibble("counter decode map", CounterDecodeMapsOffset + entry, CodeAtPosition(counter, p).decode[n]);
      // Read whole: an entry of 16 or more would move the output map's read.
      f.ExpectByte("keystream decode map", KeystreamDecodeMapsOffset + entry,
                   CodeAtPosition(keystream, p).decode[n] ^ mask);
      f.ExpectNibble("output encode map", OutputEncodeMapsOffset + entry, n ^ mask);
    }
  }
}

void CheckWordMaps(Findings& f, const TableEncodings& e) {
  for (std::size_t i = 0; i < 8; ++i) {
    for (unsigned n = 0; n < 16; ++n) {
      // Round 4's new word 3: read whole as the index into DecodeSharedMap.
      f.ExpectByte("decode word map", DecodeWordMapsOffset + NibbleMapSize * i + n,
                   e.shared.encode[e.early[DecodingSlot][0][i].decode[n]]);
      f.ExpectNibble("encode word map", EncodeWordMapsOffset + NibbleMapSize * i + n, e.late[0][3][i].encode[n]);
    }
  }
  for (unsigned n = 0; n < 16; ++n) f.ExpectNibble("decode shared map", DecodeSharedMapOffset + n, e.shared.decode[n]);
}

void CheckPlainRegions(Findings& f, const RoundKeys& roundKeys, const Block& initialCounter) {
  for (std::size_t q = 0; q < MiddleRoundCount; ++q) {
    for (std::size_t m = 0; m < RoundKeyWords; ++m) {
      const std::size_t offset = MiddleRoundKeysOffset + RoundKeyRecordSize * q + 4 * m;
      for (std::size_t b = 0; b < 4; ++b) {
        f.ExpectByte("middle round key", offset + b, (roundKeys[q + 5][m] >> (8 * b)) & 0xFFu);
      }
    }
  }
  for (std::size_t k = 0; k < BlockSize; ++k) {
    f.ExpectByte("initial counter", InitialCounterOffset + k, initialCounter[k]);
  }
}

}  // namespace

std::optional<std::string> FindEntryFault(const ByteVector& table, const RoundKeys& roundKeys,
                                          const Block& initialCounter, const TableEncodings& encodings) {
  if (table.size() < WorkingCopySize) return "the table is shorter than the working copy";
  Findings findings(table);
  CheckBlockMaps(findings, encodings);
  CheckChainTables(findings, roundKeys, encodings);
  CheckWordMaps(findings, encodings);
  CheckPlainRegions(findings, roundKeys, initialCounter);
  return findings.Fault();
}

}  // namespace sorvane::tablegen
