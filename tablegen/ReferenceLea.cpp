/*
 * Computes LEA-128 straight from its arithmetic, with no lookup tables. The key schedule expands a
 * key into 24 round keys, block encryption applies them in order, and counter mode calls both,
 * XORing each encrypted counter value onto up to sixteen data bytes. Words are loaded and stored
 * little-endian, while the counter counts big-endian.
 */
#include "tablegen/ReferenceLea.h"

#include <algorithm>
#include <bit>

#include "cipher/SecureWipe.h"

namespace sorvane::tablegen {
namespace {

constexpr std::array<std::uint32_t, 4> Delta{0xc3efe9dbu, 0x44626b02u, 0x79e27c8au, 0x78df30ecu};

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

RoundKeys LeaKeySchedule(const Key& key) {
  std::array<std::uint32_t, 4> t{};
  for (std::size_t w = 0; w < 4; ++w) t[w] = LoadLe32(key.data() + 4 * w);
  RoundKeys roundKeys{};
  for (int i = 0; i < static_cast<int>(LeaRounds); ++i) {
    const std::uint32_t c = Delta[static_cast<std::size_t>(i) % 4];
    // t carries over from round to round, so the round keys must be made in order. Round 5, for
    // example, uses Delta[1] rotated by 5, 6, 7 and 8.
    t[0] = std::rotl(t[0] + std::rotl(c, i), 1);
    t[1] = std::rotl(t[1] + std::rotl(c, i + 1), 3);
    t[2] = std::rotl(t[2] + std::rotl(c, i + 2), 6);
    t[3] = std::rotl(t[3] + std::rotl(c, i + 3), 11);
    roundKeys[static_cast<std::size_t>(i)] = {t[0], t[1], t[2], t[1], t[3], t[1]};
  }
  SecureWipeObject(t);
  return roundKeys;
}

Block LeaEncryptBlock(const RoundKeys& roundKeys, const Block& plaintext) {
  std::uint32_t x[4];
  for (std::size_t w = 0; w < 4; ++w) x[w] = LoadLe32(plaintext.data() + 4 * w);
  for (const RoundKey& k : roundKeys) {
    const std::uint32_t x0 = std::rotl((x[0] ^ k[0]) + (x[1] ^ k[1]), 9);
    const std::uint32_t x1 = std::rotr((x[1] ^ k[2]) + (x[2] ^ k[3]), 5);
    const std::uint32_t x2 = std::rotr((x[2] ^ k[4]) + (x[3] ^ k[5]), 3);
    // The three new words are computed from the old ones first; old word 0 must then move to word
    // 3 before x[0] is overwritten.
    x[3] = x[0];
    x[0] = x0;
    x[1] = x1;
    x[2] = x2;
  }
  Block out{};
  for (std::size_t w = 0; w < 4; ++w) StoreLe32(out.data() + 4 * w, x[w]);
  SecureWipeObject(x);
  return out;
}

void IncrementBigEndian(Block& counter) {
  for (std::size_t k = counter.size(); k-- > 0;) {
    // A byte that wraps to 0 carries into the one before it: a counter ending 01 ff then ends 02
    // 00.
    if (++counter[k] != 0) return;
  }
}

ByteVector ReferenceCtrEncrypt(const Key& key, const Block& counter, const ByteVector& data) {
  RoundKeys roundKeys = LeaKeySchedule(key);
  ByteVector out(data.size());
  Block current = counter;
  for (std::size_t offset = 0; offset < data.size(); offset += current.size()) {
    Block keystream = LeaEncryptBlock(roundKeys, current);
    // The last block may be partial: 20 bytes take 16, then 4, and the rest of that keystream is
    // dropped.
    const std::size_t count = std::min(current.size(), data.size() - offset);
    for (std::size_t m = 0; m < count; ++m)
      out[offset + m] = static_cast<std::uint8_t>(data[offset + m] ^ keystream[m]);
    SecureWipeObject(keystream);
    IncrementBigEndian(current);
  }
  SecureWipeObject(roundKeys);
  return out;
}

}  // namespace sorvane::tablegen
