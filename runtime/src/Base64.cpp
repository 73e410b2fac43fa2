#include "Base64.h"

#include <array>
#include <cstring>

#include "Base64Vector.h"

namespace ombrel {
namespace {

constexpr char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit half of a 3-byte group: one table
// look-up and one 4-byte store per half instead of two of each.
using CharacterPair = std::array<char16_t, 2>;
constexpr std::array<CharacterPair, 4096> MakePairs() noexcept {
  std::array<CharacterPair, 4096> pairs{};
  for (std::size_t half = 0; half < pairs.size(); ++half) pairs[half] = {alphabet[half >> 6], alphabet[half & 0x3F]};
  return pairs;
}
constexpr std::array<CharacterPair, 4096> pairs = MakePairs();

}  // namespace

void encode_base64(std::span<const std::uint8_t> bytes, char16_t* text) noexcept {
  const std::size_t vector_done = encode_base64_vector(bytes.data(), bytes.size(), text);
  text += vector_done / 3 * 4;
  const std::uint8_t* in = bytes.data() + vector_done;
  const std::uint8_t* const whole_groups_end = bytes.data() + bytes.size() / 3 * 3;
  // Two groups at a time from one big-endian 8-byte load, while 8 bytes remain.
  for (; whole_groups_end - in >= 8; in += 6, text += 8) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | in[i];
    std::memcpy(text, pairs[word >> 52].data(), sizeof(CharacterPair));
    std::memcpy(text + 2, pairs[(word >> 40) & 0xFFF].data(), sizeof(CharacterPair));
    std::memcpy(text + 4, pairs[(word >> 28) & 0xFFF].data(), sizeof(CharacterPair));
    std::memcpy(text + 6, pairs[(word >> 16) & 0xFFF].data(), sizeof(CharacterPair));
  }
  for (; in != whole_groups_end; in += 3, text += 4) {
    const std::uint32_t group = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(text, pairs[group >> 12].data(), sizeof(CharacterPair));
    std::memcpy(text + 2, pairs[group & 0xFFF].data(), sizeof(CharacterPair));
  }
  const std::size_t rest = bytes.size() % 3;
  if (rest == 0) return;
  const std::uint32_t group = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0u);
  *text++ = alphabet[group >> 18];
  *text++ = alphabet[(group >> 12) & 0x3F];
  *text++ = rest == 2 ? alphabet[(group >> 6) & 0x3F] : u'=';
  *text++ = u'=';
}

}  // namespace ombrel
