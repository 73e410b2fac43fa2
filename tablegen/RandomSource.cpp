#include "tablegen/RandomSource.h"

#include <stdexcept>

#include "tablegen/ReferenceLea.h"
#include "cipher/SecureWipe.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {

std::uint8_t RandomSource::NextByte() {
  std::uint8_t byte = 0;
  Fill(&byte, 1);
  return byte;
}

unsigned RandomSource::Below(unsigned bound) {
  if (bound == 0 || bound > 256) throw std::invalid_argument("RandomSource::Below: bound must be 1 to 256");
  // Bytes at or above the largest multiple of bound are redrawn.
  const unsigned limit = 256 - 256 % bound;
  for (;;) {
    const unsigned byte = NextByte();
    if (byte < limit) return byte % bound;
  }
}

SystemRandomSource::~SystemRandomSource() { SecureWipeObject(buffer_); }

void SystemRandomSource::Fill(std::uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (used_ == buffer_.size()) Refill();
    out[i] = buffer_[used_];
    buffer_[used_++] = 0;  // a byte handed out is not kept
  }
}

SeededRandomSource::SeededRandomSource(std::uint64_t seed) {
  // Key: the seed little-endian, then a fixed label so that this stream never
  // equals a LEA-CTR stream under a key someone would use.
  Key key{};
  for (std::size_t i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(seed >> (8 * i));
  constexpr char label[8] = {'t', 'b', 'l', 's', 'e', 'e', 'd', '1'};
  for (std::size_t i = 0; i < 8; ++i) key[8 + i] = static_cast<std::uint8_t>(label[i]);
  roundKeys_ = LeaKeySchedule(key);
  SecureWipeObject(key);
}

SeededRandomSource::~SeededRandomSource() {
  SecureWipeObject(roundKeys_);
  SecureWipeObject(block_);
}

void SeededRandomSource::Fill(std::uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (used_ == block_.size()) {
      block_ = LeaEncryptBlock(roundKeys_, counter_);
      IncrementBigEndian(counter_);
      used_ = 0;
    }
    out[i] = block_[used_++];
  }
}

}  // namespace sorvane::tablegen
